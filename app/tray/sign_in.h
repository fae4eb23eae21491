#pragma once
// The tray menu's sign-in entry: the remembered sign-in window is forgotten (the sign-in did not
// start from a window), then the sign-in command's body runs with neither a provider nor an
// address. When this server signs people in only by their work address, the home window comes up
// with a notice that says so; every other failure is reported by the body itself.
//
// The body waits on up to three service calls: spawn_sign_in runs it on the run time's blocking
// pool and returns at once. Takes no lock of its own.
#include "app/state/app_state.h"
#include "core/base/runtime.h"
#include "platform/app_shell.h"

namespace velto::app::tray {

inline constexpr std::string_view kSignInItem = "signin";

// Blocking: call it from a task.
void sign_in(platform::App& app, state::AppState& state);
// Runs it on the blocking pool; the task reaches the shell only while it lives.
void spawn_sign_in(platform::App& app, core::base::Runtime& runtime);

}  // namespace velto::app::tray
