// The strict JSON reader in each of its forms: repeated names refused, let through, or judged by
// the caller; and the located reader. What reads strictly with repeated names let through reads the
// same as a located value and as the plain reader reads it, and every failure is placed in the text.
#include <cstdlib>

#include "core/base/strict_json.h"
#include "platform/json_object.h"
#include "tests/fuzz/support/fuzz_support.h"

using namespace velto::core::base;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t mode = data[0];
    const auto text = velto::fuzz::text_of(data + 1, size - 1);
    StrictJsonOptions options{.reject_duplicate_keys = (mode & 1) != 0};
    if (mode & 2)
        options.allow_duplicate_key = [](std::span<const JsonPathStep> where, const std::string& key) {
            return (where.size() + key.size()) % 2 == 0;
        };
    const auto placed = [&](const JsonError& error) {
        if (error.line < 1 || error.column > text.size()) std::abort();
        (void)error.display();
    };
    if (auto strict = parse_strict(text, options); !strict) placed(strict.error());

    const auto kept = parse_strict(text, {.reject_duplicate_keys = false});
    const auto located = parse_located(text);
    if (kept.has_value() != located.has_value()) std::abort();
    if (!kept) {
        placed(kept.error());
        placed(located.error());
        return 0;
    }
    if (located->to_json() != *kept) std::abort();
    if (velto::platform::parse_json(text) != *kept) std::abort();
    return 0;
}
