#pragma once
// The offline state of the running program: its world is the application record (who is signed in,
// the session check or the sign-in mode as the probe) and the windows (the announcement).
#include <memory>

#include "app/offline/offline_watch.h"
#include "app/signin/session_check.h"
#include "app/state/app_state.h"
#include "platform/app_shell.h"

namespace velto::app::signin {

// Builds the program's offline state and installs it; the watch runs as a task of `runtime`.
void install_for(platform::App& app, std::shared_ptr<state::AppState> state, std::shared_ptr<signin::SessionEndUi> ui,
                 core::base::Runtime& runtime);

}  // namespace velto::app::signin
