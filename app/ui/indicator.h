#pragma once
// The indicator pill: its state as every flow hands it over, and the one call that shows it. The
// pill's page gets the state as the "phase" event, sent only to the window labelled "indicator";
// without that window the call only keeps the records below. Texts on the pill are finished texts
// in the person's language, looked up by text key (`text_for`); the pill never translates.
//
// Two kinds of state: the passing ones (hidden, listening, transcribing, done, error, notice,
// warning, working) of a dictation, a voice edit or a message, which hold the pill for a time of
// their own (`indicator_duration`), and the standing ones (meeting, meetingPaused, velto,
// veltoPaused) of a recording, of which the last is kept and comes back whenever no passing state
// holds the pill. A timer on the command run time hides a done or message state when its time is
// up, unless a newer state came in between. Where the window goes is pill.h.
//
// `IndicatorHand` is a flow's hand on the pill in this build: besides showing each state it writes
// one log line per change of phase ("indicator: notice voiceEdit.done"; the level meter's
// refreshes are not written), which the dev shell and the end-to-end tests read.
//
// Every call is safe from any thread and returns at once: the shell queues the window's work.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/state/app_state.h"
#include "core/base/runtime.h"
#include "platform/app_shell.h"
#include "platform/full_screen.h"

namespace velto::app::ui {

inline constexpr std::string_view kIndicatorLabel = "indicator";

struct IndicatorState {
    // In this order; the order is also the tag's value.
    enum class Phase : std::uint8_t {
        Hidden,
        Listening,
        Transcribing,
        Done,
        Error,
        Meeting,
        MeetingPaused,
        Velto,
        VeltoPaused,
        Notice,
        Warning,
        Working,
    };
    Phase phase = Phase::Hidden;
    float level = 0.0f;         // listening: the microphone's level, 0 to 1
    bool hands_free = false;    // listening
    bool copied_only = false;   // done: the text went to the clipboard only
    std::string message;        // error, notice, warning, working
    std::uint64_t seconds = 0;  // meeting, meetingPaused, velto, veltoPaused: recorded time
    std::string colour;         // velto, veltoPaused

    // {"phase": name, then the phase's own fields}; a level that is not a finite number is null.
    platform::Json to_json() const;
};

std::string_view phase_name(IndicatorState::Phase phase);
// Meeting, meetingPaused, velto and veltoPaused.
bool is_standing(IndicatorState::Phase phase);
// How long a passing state holds the pill: listening 2 s, transcribing and working 180 s, done
// 0.9 s (2.5 s copied only), a message 1 s and 60 ms per character, within 3.5 s and 30 s; none
// for hidden and the standing states.
std::optional<std::chrono::milliseconds> indicator_duration(const IndicatorState& state);

// Shows the state (the passing ones at once; hidden gives the pill back to a recording that goes
// on), places and shows or hides the window and starts the timer of a done or message state.
void show_indicator(platform::App& app, IndicatorState state);
// A running meeting's state: dropped while no meeting runs, kept as the standing state while a
// passing state holds the pill (it shows when that ends), else shown; true when shown now.
bool show_meeting_state(platform::App& app, IndicatorState state);
// The recorder's state: dropped while a meeting runs or the recording bar is not showing; else as
// a meeting's.
void show_recorder_state(platform::App& app, IndicatorState state);
// The recorder's recording ended: its standing state goes, and a pill that shows it hides.
void end_recorder_indicator(platform::App& app);
// The meeting left the application state: its standing state goes.
void forget_standing_indicator();
// The recorder's recording shows in the recording bar (the recorder flow sets it).
void set_recording_bar(bool showing);
bool recording_bar_showing();

// Tells the home windows a dictation's phase ("dictation-phase" with "hidden", "listening",
// "transcribing", "done" or "error") when it differs from the last one told; other phases are not
// told.
void tell_dictation_phase(platform::App& app, IndicatorState::Phase phase);

// What the pill asks of the rest of the program; tests put fakes in place.
struct IndicatorHooks {
    core::base::Clock* clock = nullptr;  // none: the system clock
    // Runs the function after the delay (by default on the command run time).
    std::function<void(std::chrono::milliseconds, std::function<void()>)> after;
    std::function<bool(platform::App&)> meeting_running;
    // Whether something full screen of another program covers the monitor of the pill's point.
    std::function<bool(std::optional<platform::ScreenPoint>)> full_screen;
    // The rectangle of the window in front.
    std::function<std::optional<platform::ScreenRect>()> foreground_rect;
    // Every state the pill shows, as its JSON text (the idle bar steps aside through it).
    std::function<void(platform::App&, const std::string&)> shown;
};
IndicatorHooks indicator_hooks();
void set_indicator_hooks(IndicatorHooks hooks);
// Every record back to its start (tests; the hooks stay).
void reset_indicator();

// The language of texts shown outside the web pages: the person's interface language, English
// for a language whose texts are held back.
std::string text_language(const state::AppState& state);
// The language of the interface itself (tray, menus, idle bar, prompts): right-to-left ones too.
std::string_view ui_language(const state::AppState& state);
// The text with the catalogue's marks filled: the service's API host and the support address.
std::string fill_marks(const state::AppState& state, std::string_view text);
// The key's text in the text language, marks filled; the empty text for a key the catalogue lacks.
std::string text_for(const state::AppState& state, std::string_view key);
// A desktop notification, titled with the product name, with the key's text (`text_for`) as body.
void notify_key(platform::App& app, const state::AppState& state, std::string_view key);

class IndicatorHand {
public:
    IndicatorHand(platform::App& app, std::shared_ptr<state::AppState> state) : app_(app), state_(std::move(state)) {}

    // Shows the state; `line` describes it in the log (only when it differs from the last one).
    void show(IndicatorState state, std::string line);
    // A running meeting's state (`show_meeting_state`), logged the same way when it is shown.
    void show_meeting(IndicatorState state, std::string line);
    // The key's text (`text_for`).
    std::string text(std::string_view key) const { return text_for(*state_, key); }

private:
    void log_line(const std::string& line);

    platform::App& app_;
    std::shared_ptr<state::AppState> state_;
    std::mutex mu_;
    std::string last_;
};

}  // namespace velto::app::ui
