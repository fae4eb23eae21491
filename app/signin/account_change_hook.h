#pragma once
// What a change of the signed-in person asks of the meeting side (which comes later in the
// program's layers and sets the hook at start-up): the sign-out waits for it with the person who
// leaves, every other change starts it as a task. Without a hook nothing happens.
#include <functional>
#include <optional>
#include <string>

#include "app/state/app_state.h"

namespace velto::app::signin {

// `left`: the person who signed out, when the caller names one; `during_sign_out`: the change came
// while a sign-out was under way. Blocking.
using AccountChangeHook =
    std::function<void(state::AppState& state, const std::optional<std::string>& left, bool during_sign_out)>;
void set_account_change_hook(AccountChangeHook hook);

// Runs the hook on the calling thread.
void await_account_change(state::AppState& state, const std::optional<std::string>& left);
// Runs it as a task of the command run time, with no person named (the hook keeps what it needs
// alive itself).
void spawn_account_change(state::AppState& state);

}  // namespace velto::app::signin
