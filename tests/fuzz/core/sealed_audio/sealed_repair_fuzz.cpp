// The repair of a sealed audio file cut off or damaged (the first byte chooses the label): it keeps
// the records that open, in order, hands what it cut away to the tail file, and the file it leaves
// is closed cleanly, its records' plain bytes at least those it says it kept (a damaged record
// between two that open keeps its place, as silence, and adds nothing to them).
#include <cstdlib>

#include "core/sealed_audio/repair.h"
#include "core/sealed_audio/sealed_audio.h"
#include "tests/fuzz/support/fuzz_support.h"

namespace sa = velto::core::sealed_audio;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const auto label = sa::meeting_audio_tag((data[0] & 1) ? "ann" : "");
    const auto path = velto::fuzz::file_with("m1.saving", velto::fuzz::text_of(data + 1, size - 1));
    const auto tail = path.parent_path() / "m1.tail";
    const auto kept = sa::repair(path, tail, velto::fuzz::plain_sealer(), label);
    if (!kept) return 0;
    const auto scan = sa::scan_path(path);
    if (!scan || !scan->closed_cleanly() || scan->plain_bytes < *kept) std::abort();
    return 0;
}
