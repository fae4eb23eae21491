#pragma once
// The running meeting's supervisor, its heartbeat: a tick every second while the meeting with its
// id holds the application state's slot. Each tick, in order, it
//   - notices that the PC slept (late ticks, and the two sleep counters) and leaves the sleep out of
//     the recorded time;
//   - keeps the indicator and the tray in step with the recorded time;
//   - reminds of a long pause (10 minutes, then every 30), asks once whether the meeting still
//     records after 15 minutes without sound, and says when the meeting nears the longest upload;
//   - every second tick moves the captured audio through the echo canceller into sealed records,
//     forcing the file to the disk at most every 30 s, and stops the meeting when the disk refuses
//     it; tells once when the microphone has given nothing for a minute since the start;
//   - runs capture control (a source check every 5 s, its reports, reopening a missing source);
//   - pauses while the Windows session is disconnected and resumes when it is back (every 2 s);
//   - warns once of a disk getting full and stops the meeting on a nearly full one (every 30 s).
//
// The ticks run on the run time's workers, one at a time; flush, session and disk work goes to the
// blocking pool and is waited for, one job at a time; ticks missed meanwhile are skipped. The
// supervisor's state is its own; it ends on the first tick that finds another meeting, or none.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/meeting/capture_control.h"
#include "app/meeting/start.h"

namespace velto::app::meeting {

inline constexpr auto kTick = std::chrono::seconds(1);
inline constexpr auto kFlushEvery = std::chrono::milliseconds(1'500);
inline constexpr auto kSessionEvery = std::chrono::seconds(2);
inline constexpr auto kDiskEvery = std::chrono::seconds(30);
// A tick this late counts as sleep whatever the counters say; without counters, one this late.
inline constexpr auto kSleepGap = std::chrono::seconds(300);
inline constexpr auto kSleepGapWithoutCounters = std::chrono::seconds(30);
inline constexpr std::uint64_t kLeastSleepMs = 2'000;
inline constexpr std::uint64_t kFirstReminderS = 600;
inline constexpr std::uint64_t kReminderEveryS = 1'800;
// The longest recording one upload holds (16-bit mono at 16 kHz), told 15 minutes before.
inline constexpr std::uint64_t kLongestUploadS = 16'383;
inline constexpr std::uint64_t kLongNoticeAheadS = 900;
inline constexpr std::uint64_t kMicSilentMs = 60'000;

// One flush step: whether the recording has held nothing to hear, the PC's sound mixed with the
// microphone (and for how long), whether the disk refused the audio (it is kept in memory), and the
// loudest level since the last step.
struct FlushReport {
    bool silent = false;
    std::uint64_t silent_ms = 0;
    bool refused = false;
    float peak = 0.0f;
};

// Moves the captured audio to the partial file up to 2 s before the clock (blocking).
FlushReport flush_recording(speech::meeting::MeetingWriter& writer, bool microphone_at_start);

// Whether a source that came back took its place in the running meeting with this id.
bool reattach_source(state::AppState& state, std::string_view id, SourceIndex source,
                     std::shared_ptr<speech::capture::Capture> capture, std::uint64_t position);

// Opens a source for the meeting's clock: nothing while paused; its store starts at the clock's
// position so that its first sample lands there.
std::variant<OpenReport::Opened, OpenReport::Nothing, OpenReport::Failed> reopen_source(
    const std::shared_ptr<speech::capture::MicrophoneChoice>& mics,
    const std::shared_ptr<speech::meeting::PausableMeetingClock>& clock, core::base::Clock& time, SourceIndex source);

class Supervisor {
public:
    // The start before the first tick; none when the meeting no longer runs.
    static std::shared_ptr<Supervisor> make(const Starter& starter, SuperviseStart start);

    // One tick for the instant the interval scheduled; false once the supervisor has ended.
    bool tick(core::base::Clock::steady_time scheduled);

    CaptureControl& control() { return control_; }
    ControlHooks& hooks() { return hooks_; }

private:
    Supervisor() = default;
    // Runs a job on the blocking pool and waits for it; nothing when it failed.
    template <class T, class F>
    std::optional<T> wait_for(F job);
    bool stop(std::string_view key);

    Starter starter_;
    SuperviseStart start_;
    CaptureControl control_;
    ControlHooks hooks_;
    core::base::Clock::steady_time last_tick_{}, last_flush_{}, last_check_{}, last_session_{}, last_disk_{};
    std::optional<platform::SleepCounters> counters_;
    bool long_told_ = false;
    bool mic_silent_told_ = false;
    bool paused_by_session_ = false;
    bool stopped_for_disk_ = false;
    std::optional<core::base::Clock::steady_time> pause_since_;
    std::uint32_t reminders_ = 0;
    float peak_ = 0.0f;
};

// Starts the ticks of a new meeting (the start's `supervise` hook): the first at once, then one a
// second with missed ticks skipped.
void supervise(const Starter& starter, SuperviseStart start);

}  // namespace velto::app::meeting
