// The screens update's feed (screens.json) as downloaded: read strictly or refused with a text.
#include <cstdlib>

#include "core/screens/screen_update.h"
#include "tests/fuzz/support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto feed = velto::core::screens::read_feed(velto::fuzz::text_of(data, size));
    if (!feed && feed.error().empty()) std::abort();
    return 0;
}
