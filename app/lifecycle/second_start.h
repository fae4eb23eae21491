#pragma once
// A second start of the program while this copy runs: what its arguments ask for, and the slot
// that keeps one second start for the restart after a quit (the quitting flag is state::quitting).
#include <optional>
#include <string>
#include <vector>

#include "platform/app_shell.h"

namespace velto::app::lifecycle {

// The arguments (program path left out) of the first second start that came in while quitting.
// Fills the slot unless it holds a list already; gives whether it was filled.
bool keep_restart_args(std::vector<std::string> args);
// Empties the slot and gives what it held.
std::optional<std::vector<std::string>> take_restart_args();

// The callback of the single-instance service: `args` has the program path first. Main thread.
void on_second_start(platform::App& app, const std::vector<std::string>& args, const std::string& cwd);

// The tray's quit did not go through after all: clears the quitting flag and, when a second start
// came in meanwhile, opens the main window now.
void open_second_start_after_quit(platform::App& app);

// Asks a running meeting to be saved, then the application to exit with 0 (the installer's request).
void save_meeting_and_exit(platform::App& app);

}  // namespace velto::app::lifecycle
