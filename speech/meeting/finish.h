#pragma once
// Finishing a stopped meeting's recording on disk. `finish_on_disk` stops the captures, drains the
// writer one last time, closes the partial file with its end mark, gives it its final name and
// writes the recording's record beside it. Nothing captured is given up: audio the disk refused is
// tried once more on disk, then kept in memory, either as the whole recording (a WAV image) or as a
// second recording "<id>-rest" that follows the part on disk.
//
//     auto done = finish_on_disk(std::move(stopping), meetings_folder, keep_stopped);
//     if (done && done->on_disk()) ...   // <folder>/<id>.velto-audio
//
// Blocking work for the blocking pool. The writer's mutex is held from the final drain until its
// lock file is released; the captures are stopped before it is taken, and `keep_stopped` runs
// after it is let go.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/meeting/pending_meeting.h"
#include "speech/capture/capture.h"
#include "speech/meeting/writer.h"

namespace velto::speech::meeting {

// A WAV image (44-byte header, then 16-bit PCM), shared read-only by everyone who holds it.
using WavAudio = std::shared_ptr<const std::string>;

inline constexpr std::string_view kFinishedSuffix = ".velto-audio";
inline constexpr std::string_view kRestSuffix = "-rest";
inline constexpr std::uint64_t kBytesPerSecond = 32'000;

// Plain bytes of 16 kHz 16-bit mono as milliseconds.
constexpr std::uint64_t duration_ms_of(std::uint64_t plain_bytes) { return plain_bytes * 1000 / kBytesPerSecond; }

// The PCM behind a 44-byte header (1 channel, 16,000 Hz, 16 bits; the data size capped so that the
// RIFF size fits 32 bits).
WavAudio wrap_wav(std::string pcm);

// What a stopped meeting leaves for the finishing step.
struct StoppingMeeting {
    core::meeting::PendingMeeting record;
    std::string id;
    std::shared_ptr<MeetingWriter> writer;
    std::shared_ptr<capture::Capture> microphone;
    std::shared_ptr<capture::Capture> system_sound;
};

struct FinishedRecording {
    core::meeting::PendingMeeting record;
    // The finished file (named even when only its partial file is left), or the recording in memory.
    std::variant<std::filesystem::path, WavAudio> audio;
    std::uint64_t plain_bytes = 0;

    bool on_disk() const { return std::holds_alternative<std::filesystem::path>(audio); }
};

// Writes a stopped meeting held in memory as a recording of its own into the folder, or keeps it
// in memory when that fails (the saving list's `write_stopped`).
using KeepStopped =
    std::function<void(const std::filesystem::path& folder, const core::meeting::PendingMeeting&, WavAudio)>;

// The recording's folder: the owner's below `base`, or `base` itself for a record without owner.
std::filesystem::path recording_folder(const std::filesystem::path& base, const core::meeting::PendingMeeting& record);

// None when the writer was finished already (nothing is touched then).
std::optional<FinishedRecording> finish_on_disk(StoppingMeeting meeting, const std::filesystem::path& base,
                                                const KeepStopped& keep_stopped);

// With the writer's mutex held: sets held audio aside as the tail part (logged) and gives the
// final path with the plain bytes that reached the disk.
struct OnDisk {
    std::filesystem::path path;
    std::uint64_t plain_bytes = 0;
};
OnDisk keep_unsaved_tail(MeetingWriter& locked, std::string_view id, const std::filesystem::path& final_path,
                         std::string held, std::optional<WavAudio>& tail);

}  // namespace velto::speech::meeting
