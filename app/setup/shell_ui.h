#pragma once
// The interface side of the sign-in flow for the set-up step and the window hooks: the running
// program's own (see app/signin/app_ui.h). Safe from any thread: the shell queues its work.
#include <memory>

#include "app/signin/session_check.h"
#include "platform/app_shell.h"

namespace velto::app::setup {

std::shared_ptr<signin::SessionEndUi> make_shell_ui(platform::App& app);

}  // namespace velto::app::setup
