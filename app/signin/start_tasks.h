#pragma once
// The browser sign-in that begins by itself at start (nobody signed in, nothing holding it back):
// the sign-in command's body runs, and when the sign-in began the home window is told with
// "sign-in-started" (the home window only, not its notice layer). A failure is reported by the body.
// Runs on the main thread or a task; it takes no lock of its own.
#include <functional>

#include "platform/app_shell.h"

namespace velto::app::signin {

inline constexpr std::string_view kSignInStarted = "sign-in-started";

// `begin` is the sign-in command's body without an address or hints: true when the browser sign-in began.
void sign_in_at_start(platform::App& app, const std::function<bool(platform::App&)>& begin);

}  // namespace velto::app::signin
