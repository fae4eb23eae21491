#pragma once
// The voice-edit listening loop: turns the events of the voice-edit keys into listening sessions.
// A press is refused while voice edit is off, a run still works, an update installs, nobody is
// signed in or a dictation take holds the take lock; otherwise the window and focus the result must
// go back to are recorded, the selection read starts in the background and the microphone opens.
// While listening, a tick every 80 ms watches the person, the desktop session's lock, the
// microphone and the 25 s limit, and refreshes the level meter. Each finished session goes to a run
// of its own; the loop never waits for a run.
//
// The loop is the only code that touches the current session. It blocks on its channel and on the
// microphone's opening (up to 5 s); run it on a thread of its own. It returns when the channel is
// closed.
#include <chrono>
#include <optional>

#include "app/shortcuts/key_watch.h"
#include "app/voice_edit/edit_flow.h"
#include "app/voice_edit/edit_take.h"

namespace velto::app::voice_edit {

inline constexpr auto kTickPeriod = std::chrono::milliseconds(80);
inline constexpr auto kShowAfter = std::chrono::milliseconds(150);
inline constexpr auto kLongestListening = std::chrono::seconds(25);
inline constexpr auto kLockQueryGap = std::chrono::seconds(1);
// 350 ms at 16 kHz: the start cue is left out of the silence test.
inline constexpr std::uint64_t kCueSamples = 5'600;

void edit_loop(const EditFlow& flow, shortcuts::ShortcutChannel& events);

// One press: a new listening session, or none (every refusal is shown and handled here).
std::optional<EditTake> begin(const EditFlow& flow);

// Marks the session shown, leaves the start cue out of the silence test, plays the cue and shows
// the listening indicator.
void show_listening(const EditFlow& flow, EditTake& take);

// Re-arms the voice-edit matcher (the keys must be let go before the next press counts).
void reset_keys(state::AppState& state);

// Hands a finished session to a run of its own.
void spawn_run(const EditFlow& flow, EditTake take);

}  // namespace velto::app::voice_edit
