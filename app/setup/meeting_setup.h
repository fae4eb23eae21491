#pragma once
// The meeting start as this build wires it: the shell's interface side, the process's run time,
// microphones, sealer, disk, privacy and power, and the supervisor; the tray's "meeting-start"
// item reaches it. Safe from the main thread: the start runs as a task.
#include <memory>

#include "app/meeting/start.h"
#include "platform/app_shell.h"

namespace velto::app::setup {

inline constexpr std::string_view kMeetingStartItem = "meeting-start";

// The starter of the application's state (the interface side lives as long as the process).
meeting::Starter make_meeting_starter(platform::App& app, std::shared_ptr<state::AppState> state);
// Starts a meeting as a task, with the interface's language as the click's.
void spawn_meeting_start(platform::App& app);

}  // namespace velto::app::setup
