// The dictation history's list as it opens from its sealed file: read or refused, and a list that
// reads is written back as a text that reads as the same list.
#include <cstdlib>

#include "core/history/history.h"
#include "tests/fuzz/support/fuzz_support.h"

namespace history = velto::core::history;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto items = history::items_from_json(velto::fuzz::text_of(data, size));
    if (!items) return 0;
    const auto again = history::items_from_json(history::items_json(*items));
    if (!again || *again != *items) std::abort();
    return 0;
}
