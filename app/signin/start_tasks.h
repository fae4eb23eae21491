#pragma once
// The browser sign-in that begins by itself at start (nobody signed in, nothing holding it back):
// the sign-in command's body runs, and when the sign-in began the home window is told with
// "sign-in-started" (the home window only, not its notice layer). A failure is reported by the body.
//
// The body waits on up to three service calls (30 s each at most): spawn_sign_in_at_start runs it
// on the run time's blocking pool, never on the main thread. It takes no lock of its own.
#include <functional>

#include "app/state/app_state.h"
#include "core/base/runtime.h"
#include "platform/app_shell.h"

namespace velto::app::signin {

inline constexpr std::string_view kSignInStarted = "sign-in-started";

// `begin` is the sign-in command's body without an address or hints: true when the browser sign-in began.
void sign_in_at_start(platform::App& app, const std::function<bool(platform::App&)>& begin);

// The sign-in command's body for the running program, with neither a provider nor an address:
// true when the sign-in page was opened in the browser. Blocking.
bool begin_browser_sign_in(platform::App& app, state::AppState& state);

// Starts sign_in_at_start with that body as a task on the blocking pool and returns at once. The
// task reaches the shell only while it lives (the program may quit while the service is asked).
void spawn_sign_in_at_start(platform::App& app, core::base::Runtime& runtime);

}  // namespace velto::app::signin
