// A page's command arguments: read or refused with a text, and what reads is what the plain
// reader reads.
#include <cstdlib>

#include "platform/json_object.h"
#include "platform/page_arguments.h"
#include "tests/fuzz/support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = velto::fuzz::text_of(data, size);
    const auto arguments = velto::platform::read_page_arguments(text);
    if (arguments && *arguments != velto::platform::parse_json(text)) std::abort();
    if (!arguments && arguments.error().empty()) std::abort();
    return 0;
}
