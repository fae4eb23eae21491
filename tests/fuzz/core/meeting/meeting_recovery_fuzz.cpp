// The recovery of what a quit left of a meeting: a recording's record and its audio cut off while
// it was written whole (`<id>.saving`), repaired with its tail, kept or left; then the pending tails
// are settled and the recordings set aside are brought back. The input is the record's length (two
// bytes, little-endian), the record, and the audio.
#include <cstdlib>

#include "core/meeting/recovery.h"
#include "tests/fuzz/support/fuzz_support.h"

namespace meeting = velto::core::meeting;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const auto text = velto::fuzz::text_of(data + 2, size - 2);
    const std::size_t record_size = std::min<std::size_t>(text.size(), data[0] | (data[1] << 8));
    const auto root = velto::fuzz::fresh_scratch_folder() / "meetings-pending";
    const auto folder = root / "user-ann";
    velto::fuzz::write_bytes(folder / "m1.json", text.substr(0, record_size));
    velto::fuzz::write_bytes(folder / "m1.saving", text.substr(record_size));
    // The same record and audio set aside, for the bring-back.
    velto::fuzz::write_bytes(folder / "cant-open" / "m1.json", text.substr(0, record_size));
    velto::fuzz::write_bytes(folder / "cant-open" / "m1.velto-audio", text.substr(record_size));
    const auto& sealer = velto::fuzz::plain_sealer();
    meeting::recover_after_quit(folder, nullptr, sealer);
    meeting::settle_tails(folder);
    (void)meeting::bring_back_openable(root, sealer);
    return 0;
}
