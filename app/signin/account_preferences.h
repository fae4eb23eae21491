#pragma once
// The account's preferences that velto follows: the time zone and first day of the week (kept for
// the calendar prompts, app/calendar/time_prefs.h) and the application language, which becomes the interface
// language when it belongs to the signed-in person. Read from the service at start, every 120 s
// after that (a tick missed while a refresh ran is skipped, not made up), when a window gains
// the focus, at most once in 10 s, and when a page of the web application loads in the web window. A change of time
// preferences is told with "account-preferences-changed", a change of the text language with "language-changed" (each
// to the home window's notice layer, then the home window); a change of the interface language rebuilds the tray menu.
//
// A refresh started for one person never writes for another: the person is read again before each
// write. Locks: the settings lock around the language decision and its save only; the kept time
// preferences and the focus gate each behind their own, held to compare and store. Never across
// the request (30 s at most): run a refresh on the blocking pool.
#include <chrono>
#include <optional>
#include <string>

#include "app/signin/session_change.h"
#include "app/state/app_state.h"
#include "core/base/runtime.h"
#include "core/base/stop.h"
#include "platform/app_shell.h"

namespace velto::app::signin {

// One refresh for the signed-in person; a failure to read goes to the debug log only.
void apply_account_preferences(state::AppState& state, SignInUi& ui);

inline constexpr std::chrono::seconds kPreferencesRefreshPeriod{120};
// Runs `refresh` at once and then at every multiple of 120 s after the start, until stopped; a
// tick that passed while a refresh ran is skipped.
void preferences_refresh_loop(core::base::Clock& clock, core::base::StopToken stop,
                              const std::function<void()>& refresh);
// Starts the loop for the running program on its own thread, for the life of the process.
void start_preferences_refresh(platform::App& app, std::shared_ptr<state::AppState> state);

inline constexpr std::chrono::seconds kPreferencesRefreshGap{10};
// When a window gains the focus: starts a refresh as a task, at most once every 10 s. True when it
// started one.
bool refresh_account_preferences(platform::App& app, core::base::Clock& clock = core::base::system_clock());
// When a page of the web application has loaded in the web window (it may have just changed the
// account's language there): starts a refresh as a task at once, and counts as the last focus
// refresh, so that velto's own windows follow a change made in velto without waiting.
void refresh_account_preferences_now(platform::App& app, core::base::Clock& clock = core::base::system_clock());

}  // namespace velto::app::signin
