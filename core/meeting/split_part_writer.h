#pragma once
// The sink that cuts one long recording into part recordings for the upload: it takes the long
// recording's plain audio in order and writes parts of a fixed plain size, each a sealed audio file
// "<id>-part<n>.velto-audio.split" with its record "<id>-part<n>.json.split" (both flushed to disk
// when the part closes), under the same label and sealer as the recording. The split renames them
// when it is complete. One writer per split, on one blocking thread; no lock.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/meeting/pending_meeting.h"
#include "core/sealed_audio/sealed_audio.h"

namespace velto::core::meeting {

class SplitPartWriter {
public:
    // `remaining` is the even plain length of the recording; `part_names` (kept by the caller)
    // receives the name of every part begun.
    SplitPartWriter(std::uint64_t remaining, std::uint64_t part_size, PendingMeeting recording,
                    std::filesystem::path folder, const platform::Sealer& sealer, std::string label,
                    std::vector<std::string>& part_names);

    // The next plain bytes of the recording; bytes beyond its length are dropped.
    std::expected<void, sealed_audio::AudioError> write(std::string_view plain);

    // The number of parts: the recording's length over the part size, rounded up.
    std::uint64_t parts() const { return parts_; }

private:
    std::expected<void, sealed_audio::AudioError> open_part();
    std::expected<void, sealed_audio::AudioError> close_part();

    std::uint64_t remaining_;
    std::uint64_t part_size_;
    std::uint64_t parts_;
    PendingMeeting recording_;
    std::filesystem::path folder_;
    const platform::Sealer* sealer_;
    std::string label_;
    std::vector<std::string>* part_names_;
    std::optional<sealed_audio::SealedAudioWriter> part_;
    std::uint64_t in_part_ = 0;
    std::uint64_t number_ = 0;
};

}  // namespace velto::core::meeting
