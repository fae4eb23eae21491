#pragma once
// The idle bar: a small floating window ("idle-bar", page idle-bar.html) at the bottom centre of the
// work area that offers dictation and meetings while nothing else goes on. Closed it is a short
// handle (76 x 18 logical pixels); its page opens it into a bar of buttons (360 x 84) while the
// pointer is on it. It sits 4 logical pixels above the work area's bottom of the monitor the person
// works on, and steps aside (hidden, closed) while nobody is signed in, while the indicator pill
// shows something, while something full screen is in front, or when no monitor is found.
//
// The page talks through the command `idle_bar` with an action; every answer brings the page's
// words (`IdleBarView`). The chevron's recording options are a pop-up menu of the shell whose
// presses come back through the application-wide menu handler `button_pressed`.
//
// Threads: the open flag, the open generation and the indicator-up flag are atomics; `place` runs
// on whichever thread calls it (the tick thread "idle-bar", the pill's hook, the command on the
// event loop, the delayed collapse on the command run time) and only sends window requests, which
// the shell queues. The settings lock is held to read the menu's ticks and the dictation keys, and
// across a press's save.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ui/pill_geometry.h"
#include "core/shortcuts/shortcut_keys.h"
#include "platform/app_shell.h"

namespace velto::app::idle_bar {

inline constexpr std::string_view kLabel = "idle-bar";
inline constexpr std::string_view kUrl = "velto://localhost/idle-bar.html";
inline constexpr double kOpenWidth = 360, kOpenHeight = 84;
inline constexpr double kClosedWidth = 76, kClosedHeight = 18;
inline constexpr double kGap = 4;
inline constexpr std::chrono::milliseconds kCollapseDelay{450};

// What the bar asks of the rest of the program; the set-up step and tests put theirs in place.
struct IdleBarHooks {
    // Whether something full screen of another program is in front (no pill point).
    std::function<bool()> full_screen;
    // The monitor the person works on: the foreground window's, else the cursor's.
    std::function<std::optional<ui::MonitorArea>(platform::App&)> monitor;
    // Runs the function after the delay (by default on the command run time).
    std::function<void(std::chrono::milliseconds, std::function<void()>)> after;
    // Asks for a meeting start, as the tray's item does (by default only logged).
    std::function<void(platform::App&)> request_meeting_start;
    // Runs the step once a second while it answers true (by default on the thread "idle-bar").
    std::function<void(std::function<bool()>)> every_second;
    // The meeting shortcut in force; none while no preset is.
    std::function<std::optional<core::shortcuts::KeyPreset>()> meeting_keys;
};
IdleBarHooks idle_bar_hooks();
void set_idle_bar_hooks(IdleBarHooks hooks);

// ---- The window ----
// Builds the window, registers the menu handler and starts the tick (place once a second). A
// window that cannot be built is one warning; the run goes on without the bar.
void create(platform::App& app);
// Shows, hides, sizes and places the bar; false when there is no bar window.
bool place(platform::App& app);
// The indicator pill came (true) or went: the bar steps aside or comes back at once.
void indicator_changed(platform::App& app, bool up);
// Raises the open generation, opens the bar and places it at once.
void open_bar(platform::App& app);
// Raises the open generation and closes the bar 450 ms later unless another open or close came.
void collapse_later(platform::App& app);
bool is_open();
// The flags back to their start (tests).
void reset();

// The bar's frame on the monitor: open or closed size at its scale, centred, the gap above the
// work area's bottom.
ui::IndicatorFrame bar_frame(const ui::MonitorArea& monitor, bool open);

// ---- The actions ----
enum class Action : std::uint8_t { Words, Open, Close, Dictate, Record, QuickNote, Options };
// The exact names "words", "open", "close", "dictate", "record", "quick-note", "options".
std::optional<Action> parse_action(std::string_view text);
// The labels of a shortcut text's keys in the language ("Ctrl+Win" in de: ["Strg", "Win"]).
std::vector<std::string> key_caps(std::string_view language, std::string_view shortcut);
// The command's body: carries the action out and answers {language, dictateKeys, meetingKeys,
// dictation}; "no such action: <text>" for an unknown one.
std::expected<platform::Json, std::string> run_action(platform::App& app, std::string_view action);

enum class Button : std::uint8_t { MicAndSound, MicOnly, OpenNote, MeetingSettings };
std::optional<Button> button_of(std::string_view id);
// The application-wide menu handler: ids that are not the recording options' are ignored.
void button_pressed(platform::App& app, const std::string& id);

}  // namespace velto::app::idle_bar
