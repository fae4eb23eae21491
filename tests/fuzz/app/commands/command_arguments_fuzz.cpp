// A page's command arguments as a command's wrapper reads them: the payload read as the shell reads
// it, then every kind of parameter read from it by key (the first bytes name the keys), each a value
// of exactly its type or the one failure that names the first bad parameter.
#include <cstdlib>

#include "app/commands/args.h"
#include "platform/page_arguments.h"
#include "tests/fuzz/support/fuzz_support.h"

namespace commands = velto::app::commands;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    auto payload = velto::platform::read_page_arguments(velto::fuzz::text_of(data + 2, size - 2));
    if (!payload) return 0;
    commands::Invoke invoke;
    invoke.request.command = "fuzz_command";
    invoke.request.args = std::move(*payload);
    // Keys of the payload's own members, where it has them, so that the readers meet their values.
    std::vector<std::string> keys{"a", "b"};
    if (invoke.request.args.is_object())
        for (const auto& [key, value] : invoke.request.args.items()) keys.push_back(key);
    const auto key = [&](std::size_t i) -> std::string_view { return keys[(data[i % 2] + i) % keys.size()]; };
    commands::Args args(invoke);
    (void)args.text(key(0));
    (void)args.optional_text(key(1));
    (void)args.boolean(key(2));
    (void)args.optional_boolean(key(3));
    (void)args.unsigned_number(key(4));
    (void)args.optional_unsigned_number(key(5));
    (void)args.optional_number(key(6));
    (void)args.texts(key(7));
    (void)args.object(key(8), "Record");
    (void)args.optional_object(key(9), "Record");
    (void)args.value(key(10));
    (void)args.optional_value(key(11));
    if (args.ok() != !args.failure().has_value()) std::abort();
    if (invoke.request.args.is_object() || invoke.request.args.is_array())
        (void)commands::describe(invoke.request.args);
    return 0;
}
