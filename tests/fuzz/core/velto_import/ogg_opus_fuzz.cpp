// The import's checks of the copies it kept before and its Ogg Opus wrapping (the first byte
// chooses): whether bytes hold one whole recording by their own form, the stream made of a
// recorder's frames (whole by its own form), and the joining of two takes at a cut the input chooses.
#include <cstdlib>

#include "core/velto_import/ogg_opus.h"
#include "tests/fuzz/support/fuzz_support.h"

namespace vi = velto::core::velto_import;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const auto bytes = velto::fuzz::text_of(data + 1, size - 1);
    (void)vi::whole_by_its_own_content(bytes);
    switch (data[0] % 3) {
        case 0: {
            const auto made = vi::to_ogg_opus(bytes);
            if (made && *made != bytes && !vi::whole_by_its_own_content(*made)) std::abort();
            break;
        }
        case 1: {
            const std::size_t cut = bytes.empty() ? 0 : data[0] % bytes.size();
            const auto joined = vi::join_takes({bytes.substr(0, cut), bytes.substr(cut)});
            if (joined) (void)vi::whole_by_its_own_content(*joined);
            break;
        }
        default:
            for (std::size_t at = 0; at + vi::kFrameBytes <= bytes.size(); at += vi::kFrameBytes)
                (void)vi::is_plausible_frame(bytes.substr(at, vi::kFrameBytes));
            break;
    }
    return 0;
}
