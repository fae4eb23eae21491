#pragma once
// The meeting road as this build wires it: the shell's interface side, the process's run time,
// microphones, sealer, disk, privacy, power, the PC's sleep counters and desktop session, and the
// supervisor. The tray's "meeting-start", "meeting-stop", "pause" and "resume" items reach it, and the service
// client's second-factor hook tells the person through it. Safe from the main thread: the work runs
// as tasks.
#include <memory>

#include "app/meeting/start.h"
#include "platform/app_shell.h"

namespace velto::app::setup {

// The starter of the application's state (the interface side lives as long as the process).
meeting::Starter make_meeting_starter(platform::App& app, std::shared_ptr<state::AppState> state);
// A requested meeting start (the tray, the idle bar): the recording notice first, then the start,
// as a task with the interface's language as the click's.
void spawn_meeting_start(platform::App& app);
// Saving the running meeting at quit, at an installer's request and at account changes goes
// through the meeting road from here on (the form it replaces is still asked first).
void install_meeting_saves();
// Account changes reach the meeting road from here on (the sign-out waits for it).
void install_account_changes(platform::App& app);
// What is left of the recordings and held dictations of accounts that are gone goes, as a task.
void spawn_gone_wipe(platform::App& app);
// The meeting commands reach the meeting road from here on.
void install_meeting_commands();
// The second-factor hook's body: the session owes a code (or an authenticator set-up first).
void note_second_factor(platform::App& app, bool setup_needed);
// Whether a meeting runs and records (not paused): a dictation then starts without waiting.
bool meeting_recording(state::AppState& state);

}  // namespace velto::app::setup
