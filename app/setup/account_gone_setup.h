#pragma once
// The removal of gone accounts' local data as the running program does it: the clean-up context of
// the application's record, and the one long-running task, started once by the set-up step.
#include <memory>

#include "app/session/account_removal.h"
#include "app/state/app_state.h"
#include "platform/app_shell.h"

namespace velto::app::setup {

// The clean-up context of the application's record.
session::CleanContext clean_context(state::AppState& state);

// The running program's task: runs until the process ends.
void start_account_gone(platform::App& app, std::shared_ptr<state::AppState> state);

}  // namespace velto::app::setup
