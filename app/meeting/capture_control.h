#pragma once
// Capture control: the live supervisor's part that notices capture sources failing or coming back
// during a meeting and repairs them without stopping the recording. Every 5 s a source check
// restarts a capture whose device moved or failed and reads the microphone privacy settings; a
// reopen step opens a source the meeting does not have yet (waiting 5, 10, 20, 40, 80 and then
// 120 s after failures in a row) and hands the new stream to the meeting. Both run as short tasks
// on the blocking pool and report over two channels that the supervisor empties each tick, and each
// report becomes notices, a pause or a new source.
//
// The state below belongs to the supervisor task alone; the spawned jobs reach it only through the
// channels and the busy cell. The steps never block on a device: the only wait is for stopping a
// capture the meeting refused.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/meeting/start.h"
#include "core/base/runtime.h"
#include "speech/capture/capture.h"
#include "speech/meeting/writer.h"

namespace velto::app::meeting {

using speech::meeting::SourceIndex;

inline constexpr auto kCheckEvery = std::chrono::seconds(5);

enum class SourceCheck : std::uint8_t { Unchanged = 0, NotBack = 1, Back = 2 };

struct CheckReport {
    SourceCheck microphone = SourceCheck::Unchanged;
    SourceCheck system_sound = SourceCheck::Unchanged;
    PrivacyReading privacy = PrivacyReading::Undecided;
};

struct OpenReport {
    struct Opened {
        std::shared_ptr<speech::capture::Capture> capture;
        std::uint64_t position = 0;
    };
    struct Nothing {};
    struct Failed {
        std::string text;
    };
    SourceIndex source = SourceIndex::Microphone;
    std::variant<Opened, Nothing, Failed> result;
};

struct SourceRetry {
    std::optional<core::base::Clock::steady_time> next_try;
    std::uint32_t failures = 0;
    bool in_flight = false;
};

// What the steps ask of the rest of the program (tests give fakes; the supervisor the real ones).
struct ControlHooks {
    core::base::Clock* clock = nullptr;
    // Runs a job off the supervisor (the blocking pool); `wait` a job whose end the step needs.
    std::function<void(std::function<void()>)> spawn;
    std::function<void(std::function<void()>)> wait;
    std::function<SourceCheck(const std::shared_ptr<speech::capture::Capture>&)> check_source;
    std::function<PrivacyReading()> read_privacy;
    // Opens a source for the running meeting: opened, nothing (paused) or the failure's text.
    std::function<std::variant<OpenReport::Opened, OpenReport::Nothing, OpenReport::Failed>(SourceIndex)> open_source;
    // Hands a reopened capture to the running meeting with this id; false when it did not take it.
    std::function<bool(SourceIndex, std::shared_ptr<speech::capture::Capture>, std::uint64_t position)> reattach;
    // Pausing the running meeting (true when it paused it) and asking whether it is paused.
    std::function<bool()> pause = [] { return false; };
    std::function<bool()> is_paused = [] { return false; };
    // What the person sees: desktop notifications and the indicator's notice and warning.
    std::function<void(std::string_view key)> notify = [](std::string_view) {};
    std::function<void(std::string_view key)> indicator_notice = [](std::string_view) {};
    std::function<void(std::string_view key)> indicator_warning = [](std::string_view) {};
    std::atomic<bool>* started_over_blocked = nullptr;
};

struct CaptureControl {
    std::string id;
    bool mic_only = false;
    std::shared_ptr<speech::capture::Capture> microphone;
    std::shared_ptr<speech::capture::Capture> system_sound;
    std::shared_ptr<std::atomic<bool>> check_busy = std::make_shared<std::atomic<bool>>(false);
    bool microphone_gone = false;
    bool sound_gone = false;
    bool blocked_noted = false;
    bool blocked_accepted = false;
    SourceRetry microphone_retry;
    SourceRetry sound_retry;
    std::shared_ptr<core::base::Channel<CheckReport>> checks = std::make_shared<core::base::Channel<CheckReport>>();
    std::shared_ptr<core::base::Channel<OpenReport>> opens = std::make_shared<core::base::Channel<OpenReport>>();
};

// "Microphone" or "SystemAudio".
std::string_view source_label(SourceIndex source);
// The notice keys of one check report, keeping the two gone marks (each change told once).
std::vector<std::string_view> source_notice_keys(bool& microphone_gone, bool& sound_gone, SourceCheck microphone,
                                                 SourceCheck system_sound);
// Restarts a capture whose device failed or moved (blocking).
SourceCheck check_source(const std::shared_ptr<speech::capture::Capture>& capture);

// The wait after `failures` failed opens in a row: 5 s doubling, at most 120 s.
std::chrono::seconds reopen_delay(std::uint32_t failures);

// The supervisor's four steps; `paused_at_tick` is whether the meeting was paused when the tick began.
void check_step(CaptureControl& c, const ControlHooks& h);
void check_report_step(CaptureControl& c, const ControlHooks& h, bool paused_at_tick);
void reopen_step(CaptureControl& c, const ControlHooks& h);
void open_report_step(CaptureControl& c, const ControlHooks& h);

}  // namespace velto::app::meeting
