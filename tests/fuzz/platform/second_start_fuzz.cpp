// A second start's hand-over as the first copy of velto reads it from its channel (the arguments,
// a link among them, and the working folder): read or refused, and what reads encodes back to the
// same bytes.
#include <cstdlib>

#include "platform/single_instance.h"
#include "tests/fuzz/support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto bytes = velto::fuzz::text_of(data, size);
    const auto start = velto::platform::decode_second_start(bytes);
    if (start && velto::platform::encode_second_start(*start) != bytes) std::abort();
    return 0;
}
