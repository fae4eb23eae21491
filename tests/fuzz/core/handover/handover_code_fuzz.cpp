// The hand-over code the person brings from the receiving PC, and its base64url: exactly one text
// reads for each byte string, so what decodes encodes back to the same text, and a code that reads
// carries a link id that can travel in a code.
#include <cstdlib>

#include "core/handover/code.h"
#include "tests/fuzz/support/fuzz_support.h"

namespace code = velto::core::handover::code;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = velto::fuzz::text_of(data, size);
    if (const auto bytes = code::base64url_decode(text); bytes && code::base64url_encode(*bytes) != text) std::abort();
    if (const auto parsed = code::parse(text); parsed && !velto::core::handover::is_code_link_id(parsed->link_id))
        std::abort();
    (void)code::last_four_chars(text);
    return 0;
}
