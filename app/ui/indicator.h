#pragma once
// The indicator pill: its state as every flow hands it over, and the one call that shows it. The
// pill's page gets the state as the "phase" event, sent only to the window labelled "indicator";
// in a build without that window the call changes nothing. Texts on the pill are finished texts in
// the person's language, looked up by text key (`text_for`); the pill never translates.
//
// `IndicatorHand` is a flow's hand on the pill in this build: besides showing each state it writes
// one log line per change of phase ("indicator: notice voiceEdit.done"; the level meter's
// refreshes are not written), which the dev shell and the end-to-end tests read.
//
// Every call is safe from any thread and returns at once: the shell queues the window's work.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "app/state/app_state.h"
#include "platform/app_shell.h"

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

void show_indicator(platform::App& app, IndicatorState state);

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
    // The key's text (`text_for`).
    std::string text(std::string_view key) const { return text_for(*state_, key); }

private:
    platform::App& app_;
    std::shared_ptr<state::AppState> state_;
    std::mutex mu_;
    std::string last_;
};

}  // namespace velto::app::ui
