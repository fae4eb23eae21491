#pragma once
// The interface side of the sign-in flow as this build has it: events go to the home window, and
// showing home opens it. The parts that do not exist yet (tray menu, notices, usage, web windows)
// stay the flow's defaults, which do nothing. Safe from any thread: the shell queues its work.
#include <memory>

#include "app/signin/session_check.h"
#include "platform/app_shell.h"

namespace velto::app::setup {

std::shared_ptr<signin::SessionEndUi> make_shell_ui(platform::App& app);

}  // namespace velto::app::setup
