// The screens pack's index as read from the pack that came with the program or an update, with its
// route patterns, and the check of a pack file against it (the index's own bytes stand for the pack).
#include <cstdlib>

#include "core/screens/index.h"
#include "core/screens/screens.h"
#include "tests/fuzz/support/fuzz_support.h"

namespace screens = velto::core::screens;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = velto::fuzz::text_of(data, size);
    const auto index = screens::read_index(text);
    if (!index) return 0;
    for (const auto& pattern : screens::route_patterns(index->files))
        if (pattern.segments.empty()) std::abort();
    (void)screens::check_pack(text, velto::fuzz::file_with("pack.bin", text));
    return 0;
}
