#pragma once
// The disk side of a running meeting. `MeetingWriter` takes the samples of the first source (the
// microphone) and, when there is one, of the second (the system sound, or a microphone that joined
// later) out of their capture stores, takes the system sound's echo out of the microphone, mixes
// both to one channel, measures the level, converts to 16-bit PCM and appends sealed records to
// "<id>.partial.velto-audio", so that a crash costs the last seconds and not the meeting. It never
// drops audio: while sealing or the disk fails it keeps the PCM in memory, in order, and writes it
// before newer audio once it can; after a failed write the file is cut back to its last whole
// record and the rest of the meeting stays in memory for the finishing step.
//
//     auto writer = MeetingWriter::open(folder, id, owner_id, mic->buffer(), sound->buffer(), clock, options);
//     writer->periodic_drain();           // about every 2 s, from the live supervisor
//     writer->flush_to_disk();            // when the meeting pauses
//
// One mutex guards everything here; drains are blocking work (sealing, writing) for the blocking
// pool. The capture stores' own mutexes are taken while the writer's is held, never the other way
// round. The periodic flush to the device runs on a duplicate handle outside the mutex.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/audio/capture_buffer.h"
#include "core/audio/echo.h"
#include "core/base/runtime.h"
#include "platform/file.h"
#include "platform/file_lock.h"
#include "platform/sealer.h"
#include "speech/meeting/meeting_clock.h"

namespace velto::speech::meeting {

inline constexpr std::string_view kPartialSuffix = ".partial.velto-audio";
inline constexpr std::string_view kRecordingLockSuffix = ".recording.lock";
inline constexpr std::string_view kFinishLockSuffix = ".lock";
// Plain bytes sealed and written per write: one failing write costs at most this much rework.
inline constexpr std::size_t kWriteChunk = 1'048'576;
// Samples per level block (100 ms).
inline constexpr std::size_t kLevelBlock = 1'600;
// The periodic drain leaves the last 2 s of the clock to the sources, and flushes the file to the
// device at most every 30 s.
inline constexpr std::uint64_t kDrainBehindMs = 2'000;
inline constexpr auto kDeviceFlushEvery = std::chrono::seconds(30);
// A sample at least this loud counts as heard.
inline constexpr float kHeard = 0.0001f;

// The outcome of taking a lock file.
struct LockOutcome {
    enum class Kind { Locked, HeldElsewhere, Unavailable, Denied };
    Kind kind = Kind::Unavailable;
    std::optional<platform::FileLock> lock;
};
// Takes "<folder>/<id><suffix>" (up to three tries while the path is replaced under it). Logs the
// failures that are not another holder or a refusal.
LockOutcome take_lock_file(const std::filesystem::path& folder, std::string_view id, std::string_view suffix);

// Which source a capture records; also the index of a meeting's two capture slots.
enum class SourceIndex : std::uint8_t { Microphone = 0, SystemSound = 1 };

// The writer's file access, so that tests can break a write half way.
using WriteAt = std::function<std::error_code(platform::File& file, std::uint64_t offset, std::string_view bytes)>;

struct WriterOptions {
    const platform::Sealer* sealer = nullptr;  // none: the process's user sealer
    WriteAt write_at;                          // none: File::write_at
    core::base::Clock* clock = nullptr;        // none: the system clock
};

// What the live supervisor reads after each periodic drain.
struct DrainReading {
    bool first_heard = false;
    bool second_heard = false;
    // The recording itself, both sources mixed, held a sound: since the start, or since the
    // microphone joined when it came later.
    bool mix_heard = false;
    bool second_is_microphone = false;
    std::optional<std::uint64_t> second_since_ms;
    bool trouble = false;           // audio is being kept in memory (read and cleared)
    float level = 0.0f;             // highest 100 ms level since the last reading (read and cleared)
    std::uint64_t position_ms = 0;  // the clock's position at the drain
};

class MeetingWriter {
public:
    using Buffer = std::shared_ptr<core::audio::SharedCaptureBuffer>;

    // Never fails: a folder or file that cannot be written gives a writer that keeps the audio in
    // memory (logged once, trouble raised).
    static std::shared_ptr<MeetingWriter> open(const std::filesystem::path& folder, std::string id,
                                               std::string_view owner_id, Buffer first, std::optional<Buffer> second,
                                               std::shared_ptr<PausableMeetingClock> clock, WriterOptions options = {});

    enum class Final : bool { No, Yes };
    // Moves what the sources delivered to disk. `position_ms` is the clock position up to which a
    // silent source is filled with silence (unused on the final drain); `holdback` system-sound
    // samples stay for the next drain (the canceller's look-ahead). Nothing after the final drain.
    void drain(Final final, std::uint64_t position_ms, std::uint64_t holdback);
    // The supervisor's step: drains up to 2 s before the clock position with the canceller's
    // look-ahead held back, reads the flags, and every 30 s flushes the file to the device on a
    // duplicate handle, outside the lock (a handle that cannot be duplicated is tried again on the
    // next drain).
    DrainReading periodic_drain();
    // Drains up to the clock position without holding back, then flushes the file to the device.
    void flush_to_disk();
    // Takes a capture that came back during the meeting as the second source, so that its first
    // sample lands at `position` (samples at 16 kHz) of the mixed output; false when finished or a
    // second source is there already.
    bool attach_second(Buffer buffer, SourceIndex index, std::uint64_t position);

    // For the finishing step and tests.
    const std::filesystem::path& partial_path() const { return partial_path_; }
    const std::string& id() const { return id_; }
    bool has_file() const;
    bool has_second() const;
    bool finished() const;
    std::uint64_t plain_on_disk() const;
    std::uint64_t good_length() const;
    std::size_t held_bytes() const;
    bool holds_lock() const;

private:
    friend struct FinishAccess;  // the finishing step (finish.cpp) works under this writer's mutex
    MeetingWriter() = default;
    void drain_locked(Final final, std::uint64_t position_ms, std::uint64_t holdback);
    void write_pcm(std::string pcm);
    std::uint64_t position_now() const;

    mutable std::mutex mu_;
    std::string id_;
    std::filesystem::path partial_path_;
    std::optional<platform::File> file_;
    std::optional<core::audio::EchoCanceller> canceller_;
    std::optional<platform::FileLock> lock_;
    std::string tag_;
    std::string held_;
    std::vector<float> first_samples_;
    std::vector<float> second_samples_;
    core::base::Clock::steady_time last_flush_{};
    Buffer first_;
    std::optional<Buffer> second_;
    std::shared_ptr<PausableMeetingClock> clock_;
    std::uint64_t plain_on_disk_ = 0;
    std::uint64_t records_on_disk_ = 0;  // the place of the next record written
    std::uint64_t good_length_ = 0;
    std::uint64_t second_drop_ = 0;
    std::optional<std::uint64_t> second_since_;
    float level_ = 0.0f;
    bool sealing_reported_ = false;
    bool finished_ = false;
    bool trouble_ = false;
    bool first_heard_ = false;
    bool second_is_microphone_ = false;
    bool second_heard_ = false;
    bool mix_heard_ = false;
    const platform::Sealer* sealer_ = nullptr;
    WriteAt write_at_;
    core::base::Clock* clock_source_ = nullptr;
};

// The highest 100 ms level of the samples: 5 x the root mean square of each block of 1,600 (the
// last may be shorter), at most 1; blocks that are not a number are skipped.
float peak_block_level(std::span<const float> samples);

}  // namespace velto::speech::meeting
