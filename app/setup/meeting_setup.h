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

inline constexpr std::string_view kMeetingStartItem = "meeting-start";
inline constexpr std::string_view kMeetingStopItem = "meeting-stop";
inline constexpr std::string_view kMeetingPauseItem = "pause";
inline constexpr std::string_view kMeetingResumeItem = "resume";

// The starter of the application's state (the interface side lives as long as the process).
meeting::Starter make_meeting_starter(platform::App& app, std::shared_ptr<state::AppState> state);
// A requested meeting start (the tray, the idle bar): the recording notice first, then the start,
// as a task with the interface's language as the click's.
void spawn_meeting_start(platform::App& app);
// Stops the running meeting and saves it, as a task.
void spawn_meeting_stop(platform::App& app);
// Saving the running meeting at quit, at an installer's request and at account changes goes
// through the meeting road from here on (the neighbour it replaces is still asked first).
void install_meeting_saves();
// The meeting commands reach the meeting road from here on, and the tray's meeting items (which the
// meeting shortcut asks for too) go the commands' way.
void install_meeting_commands();
// The tray's pause or resume item: the person's own meeting pauses or resumes, as the state is when
// the task runs (the item names which of the two it offers).
void spawn_meeting_pause_toggle(platform::App& app, std::string_view item);
// The second-factor hook's body: the session owes a code (or an authenticator set-up first).
void note_second_factor(platform::App& app, bool setup_needed);
// Whether a meeting runs and records (not paused): a dictation then starts without waiting.
bool meeting_recording(state::AppState& state);

}  // namespace velto::app::setup
