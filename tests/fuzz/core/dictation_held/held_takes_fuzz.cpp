// A held take and a failed take as they open from their sealed files (the first byte chooses
// which): the samples, the application, or an error text, whatever the file holds.
#include <cstdlib>

#include "core/dictation_held/held_takes.h"
#include "tests/fuzz/support/fuzz_support.h"

namespace held = velto::core::dictation_held;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool failed = (data[0] & 1) != 0;
    const auto root = velto::fuzz::fresh_scratch_folder() / "held";
    const auto path = held::person_folder(root, "ann") / (failed ? "1000-2000.velto-retry" : "1000-2000.velto-audio");
    velto::fuzz::write_bytes(path, velto::fuzz::text_of(data + 1, size - 1));
    if (failed) {
        const auto take = held::open_failed_take(root, path, velto::fuzz::plain_sealer(), "ann");
        if (take && take->target_app && take->target_app->size() > held::kMaxTargetAppBytes) std::abort();
    } else {
        (void)held::open_take(root, path, velto::fuzz::plain_sealer(), "ann");
    }
    return 0;
}
