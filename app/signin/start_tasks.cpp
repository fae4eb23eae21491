/*
 * Tries the browser sign-in on a pool thread and reports its start to the home window. The attempt
 * is passed in as a function, so the rule for sending the event stays apart from how the sign-in
 * is made.
 */
#include "app/signin/start_tasks.h"

#include "app/signin/app_ui.h"
#include "app/signin/sign_in_command.h"
#include "app/state/app_state.h"
#include "app/state/shell_life.h"
#include "app/state/subsystems.h"

namespace velto::app::signin {

void sign_in_at_start(platform::App& app, const std::function<bool(platform::App&)>& begin) {
    if (begin(app)) app.emit_to(state::kHomeWindow, kSignInStarted, platform::Json());
}

bool begin_browser_sign_in(platform::App& app, state::AppState& state) {
    if (!state.session) return false;
    AppUi ui(app);
    auto ctx = signin::sign_in_context(app, state, ui);
    // An outcome other than `Browser` counts as not begun, and no event follows.
    return signin::sign_in(ctx, {}) == signin::SignInOutcome::Browser;
}

void spawn_sign_in_at_start(platform::App& app, core::base::Runtime& runtime) {
    auto state = app.state().try_get<state::AppState>();
    if (!state) return;
    (void)runtime.spawn_blocking([&app, state] {
        state::LiveApp live(app);
        sign_in_at_start(live, [&state](platform::App& a) { return begin_browser_sign_in(a, *state); });
    });
}

}  // namespace velto::app::signin
