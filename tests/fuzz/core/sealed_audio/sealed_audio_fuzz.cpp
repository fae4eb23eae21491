// A sealed audio file read by every reader of it (the first byte chooses the file's label): the
// header walk, the WAV image of a meeting's file with its search past damaged records, the image
// of a file written whole, and whether its records open. Each gives audio or an error, and an
// image is never more than its records' plain bytes and the silence in place of those that did
// not open.
#include <cstdlib>

#include "core/sealed_audio/find_record.h"
#include "core/sealed_audio/repair.h"
#include "core/sealed_audio/sealed_audio.h"
#include "tests/fuzz/support/fuzz_support.h"

namespace sa = velto::core::sealed_audio;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const auto label = sa::meeting_audio_tag((data[0] & 1) ? "ann" : "");
    const auto& sealer = velto::fuzz::plain_sealer();
    const auto path = velto::fuzz::file_with("m1.velto-audio", velto::fuzz::text_of(data + 1, size - 1));
    (void)sa::scan_path(path);
    if (auto wav = sa::read_wav(path, sealer, label)) {
        if (wav->image.size() < 44 || wav->image.size() - 44 > wav->plain_total + wav->silence_bytes) std::abort();
        if (wav->skipped_records > wav->failed_records) std::abort();
    }
    (void)sa::read_whole_wav(path, sealer, label, "1000-2000");
    (void)sa::records_open(path, sealer, label, sa::BothEnds::Yes);
    return 0;
}
