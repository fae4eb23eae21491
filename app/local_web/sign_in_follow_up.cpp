#include "app/local_web/sign_in_follow_up.h"

#include <string>

#include "app/local_web/callers.h"
#include "app/local_web/local_origin.h"
#include "app/signin/app_ui.h"
#include "app/signin/session_change.h"
#include "app/signin/session_check.h"
#include "app/signin/sign_out_ask.h"
#include "app/state/app_state.h"
#include "app/state/runtime.h"
#include "app/state/shell_life.h"
#include "app/state/uptime.h"
#include "app/ui/home_signals.h"
#include "app/ui/home_window.h"
#include "app/ui/web_window.h"
#include "core/base/log.h"
#include "core/base/runtime.h"

namespace velto::app::local_web {
namespace {

constexpr std::string_view kFollowUpTarget = "velto_windows_lib::local_web";

class AppSides final : public FollowUpSides {
public:
    explicit AppSides(std::shared_ptr<state::LiveApp> live)
        : live_(std::move(live)), ui_(std::make_shared<signin::AppUi>(live_)) {}

    std::uint64_t now_ms() override { return state::uptime_ms(); }
    core::base::Clock& clock() override { return state::command_runtime().clock(); }

    SessionCheck check_session() override {
        auto state = app_state();
        if (!state || !state->session) return SessionCheck::Unknown;
        const auto answer = signin::check_current_session(*state, *ui_);
        if (!answer) {
            core::base::log_info(kFollowUpTarget, "web screens: the session check had no answer: {}",
                                 answer.error().to_text());
            return SessionCheck::Unknown;
        }
        return *answer ? SessionCheck::Valid : SessionCheck::Ended;
    }

    bool session_in_place() override {
        auto state = app_state();
        return state && state->session && state->session->is_signed_in();
    }

    void settle_no_session() override {
        auto state = app_state();
        if (!state || !state->session) return;
        signin::apply_session_change(*state, signin::KeepRecentWebWindow::No, *ui_);
        ui_->queue_deleted_account();
    }

    void show_home() override { ui::show_home(*live_); }

    void ask_sign_out_question() override {
        core::base::log_info(kFollowUpTarget, "web screens: signed out in the pages; the app asks on the home page");
        signin::raise_sign_out_question(signin::WebMark::None);
        ui::show_home(*live_);
        ui::emit_to_home(*live_, "sign-out-question");
    }

    void back_to_start_page() override {
        if (!ui::window_exists(*live_, kLocalLabel)) return;
        core::base::log_info(kFollowUpTarget,
                             "web screens: the pages asked for a sign-in while signed in; back to the start");
        (void)live_->navigate(kLocalLabel, std::string(kLocalOrigin) + "/");
    }

private:
    std::shared_ptr<state::AppState> app_state() { return live_->state().try_get<state::AppState>(); }

    std::shared_ptr<state::LiveApp> live_;
    std::shared_ptr<signin::AppUi> ui_;
};

}  // namespace

std::atomic<std::uint64_t>& sign_out_marker_ms() {
    static std::atomic<std::uint64_t> marker{0};
    return marker;
}

std::atomic<std::uint64_t>& sign_in_page_at_ms() {
    static std::atomic<std::uint64_t> at{0};
    return at;
}

void note_page_sign_out(std::uint64_t now_ms) { sign_out_marker_ms().store(now_ms == 0 ? 1 : now_ms); }

void after_sign_in_page(FollowUpSides& sides, bool has_reason) {
    (void)sides.clock().sleep_for(kFollowUpDelay);
    const std::uint64_t marker = sign_out_marker_ms().exchange(0);
    if (marker != 0 && !has_reason) {
        const std::uint64_t now = sides.now_ms();
        const std::uint64_t age = now > marker ? now - marker : 0;
        if (age <= kSignOutMarkerLifeMs) return sides.ask_sign_out_question();
    }
    const SessionCheck check = sides.check_session();
    const bool in_place = sides.session_in_place();
    if (check == SessionCheck::Ended) return sides.show_home();
    if (!in_place) {
        sides.settle_no_session();
        return sides.show_home();
    }
    const std::uint64_t now = sides.now_ms();
    const std::uint64_t before = sign_in_page_at_ms().exchange(now);
    if (before != 0 && now >= before && now - before < kSignInPageGapMs) (void)sides.clock().sleep_for(kSignInPageWait);
    sides.back_to_start_page();
}

void check_session_task(FollowUpSides& sides) {
    if (sides.check_session() == SessionCheck::Ended) sides.show_home();
}

std::shared_ptr<FollowUpSides> app_follow_up_sides(platform::App& app) {
    return std::make_shared<AppSides>(state::LiveApp::of(app));
}

// Without the application record (a shell that is not the program's) there is nothing to follow.
void spawn_after_sign_in_page(platform::App& app, bool has_reason) {
    if (!app.state().try_get<state::AppState>()) return;
    auto sides = app_follow_up_sides(app);
    (void)state::command_runtime().spawn_blocking([sides, has_reason] { after_sign_in_page(*sides, has_reason); });
}

void spawn_sign_out_check(platform::App& app) {
    if (!app.state().try_get<state::AppState>()) return;
    auto sides = app_follow_up_sides(app);
    (void)state::command_runtime().spawn_blocking([sides] { check_session_task(*sides); });
}

}  // namespace velto::app::local_web
