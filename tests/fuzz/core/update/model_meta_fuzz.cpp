// The speech model update's description as downloaded or read back from the installed update:
// read or refused, whatever the bytes.
#include <cstdlib>

#include "core/update/model_update.h"
#include "tests/fuzz/support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto meta = velto::core::update::parse_meta(velto::fuzz::text_of(data, size));
    if (meta && meta->bytes > velto::core::update::kMaxModelBytes) std::abort();
    return 0;
}
