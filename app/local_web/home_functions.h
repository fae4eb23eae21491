#pragma once
// The desktop functions the app's own pages call (through the page scripts' globals): stop the
// running meeting, whether Windows lets the app use the microphone, whether the Your velto page
// can open, look for new recordings on the linked recorder now, and the update card. The commands
// check their caller first (only the app's own pages); these are the bodies behind that check.
//
// `stop_recording` and `microphone_access_word` return at once; `page_available`
// and `sync_velto` block (the look for recordings waits up to 3 s for progress): call them from a
// task. The look's 2 s guard is one process-wide instant behind its own lock.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/local_web/page_sides.h"
#include "platform/app_shell.h"
#include "platform/microphone_consent.h"

namespace velto::core::base {
class Clock;
}
namespace velto::app::state {
struct AppState;
}

namespace velto::app::local_web {

inline constexpr std::chrono::milliseconds kHomeSyncGap{2'000};
inline constexpr std::chrono::milliseconds kHomeSyncWait{3'000};
inline constexpr std::chrono::milliseconds kHomeSyncStep{100};

// Stops the running meeting when it is the signed-in person's (or nobody is signed in and it is
// the last owner's); another account's meeting, or none, is left alone.
void stop_recording(platform::App& app, state::AppState& state);

// "allowed", "blocked" or "unknown".
std::string_view microphone_access_word(platform::MicrophonePrivacy privacy);

bool page_available(platform::App& app);

// Set while a Your velto ask runs (the command that starts one sets it; the task clears it).
std::atomic<bool>& your_velto_asking();
// The Your velto layer over the calling window when the page may show; the page then hears
// "shown", else "none". Blocking: the body of the task the settings command starts.
void open_your_velto_task(platform::App& app, const std::string& label);

struct HomeSyncAnswer {
    std::uint32_t importing = 0;
    std::uint32_t current = 0;
    bool operator==(const HomeSyncAnswer&) const = default;
};
// The answer for a copy in progress: "importing" the total, "current" the index counted from 1
// and at most the total (0 when the total is 0); zeros for none.
HomeSyncAnswer progress_answer(const std::optional<std::pair<std::uint32_t, std::uint32_t>>& progress);

// Who asks for the look: the calling window's label, the signed-in person and the person the web
// window was opened for.
struct SyncCaller {
    std::string label;
    std::optional<std::string> person;
    std::optional<std::string> web_window_owner;
};
// Whether the recorder import is switched on (its environment switch is not "0").
bool import_switched_on();
// Starts a look for new recordings (at most once in 2 s) and answers the copy progress once there
// is some, the pass ended, or 3 s went by.
HomeSyncAnswer sync_velto(const SyncCaller& caller, bool import_on, RecorderPages& recorder, core::base::Clock& clock);

namespace detail {
// Tests forget the last look's start.
void forget_home_sync_start();
}  // namespace detail

}  // namespace velto::app::local_web
