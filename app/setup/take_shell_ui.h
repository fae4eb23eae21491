#pragma once
// The take flow's interface side as this build has it: interface events go to every open window,
// desktop notifications to the shell, the indicator's phases to the pill (and one log line per
// change of phase, which the dev shell shows), and usage events to the usage module. Safe from any
// thread: the shell queues its work.
#include <memory>

#include "app/dictation/take_ui.h"
#include "app/state/app_state.h"
#include "platform/app_shell.h"

namespace velto::app::setup {

std::shared_ptr<dictation::TakeUi> make_take_shell_ui(platform::App& app, std::shared_ptr<state::AppState> state);

}  // namespace velto::app::setup
