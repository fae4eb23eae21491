/*
 * Runs the sign-in command for the tray and turns its address-only outcome into the home window
 * with a notice, on a blocking pool thread when started through spawn_sign_in.
 */
#include "app/tray/sign_in.h"

#include "app/signin/app_ui.h"
#include "app/signin/sign_in_command.h"
#include "app/state/app_state.h"
#include "app/state/shell_life.h"

namespace velto::app::tray {

void sign_in(platform::App& app, state::AppState& state) {
    signin::remember_sign_in_window(std::nullopt);
    if (!state.session) return;
    signin::AppUi ui(app);
    auto ctx = signin::sign_in_context(app, state, ui);
    if (signin::sign_in(ctx, {}) != signin::SignInOutcome::Address) return;
    ui.show_home();
    ctx.notify_key("signin.address");
}

void spawn_sign_in(platform::App& app, core::base::Runtime& runtime) {
    // The task shares ownership of the state, which therefore outlives the run.
    auto state = app.state().try_get<state::AppState>();
    if (!state) return;
    (void)runtime.spawn_blocking([&app, state] {
        state::LiveApp live(app);
        sign_in(live, *state);
    });
}

}  // namespace velto::app::tray
