// The running program's interface side of the sign-in flows, over an application handle held in
// memory: where events go, which window a finished sign-in shows, which web windows a change closes,
// and the browser sign-in at start.
#include <gtest/gtest.h>

#include "app/signin/app_ui.h"
#include "app/signin/start_tasks.h"
#include "app/ui/sign_in_texts.h"
#include "app/ui/ui_words.h"
#include "app/ui/web_window.h"
#include "app/windows/interface_opener.h"
#include "core/base/log.h"
#include "tests/app/signin/signin_fixture.h"
#include "tests/support/fake_app.h"
#include "tests/support/log_capture.h"

namespace velto::app::signin {
namespace {

using namespace test_support;
using Strings = std::vector<std::string>;

platform::WindowSpec window(std::string label, bool visible = true) {
    return {std::move(label), "velto://localhost/", "velto", visible};
}

Strings labels(const test::FakeApp& app) {
    Strings out;
    for (const auto& w : app.windows()) out.push_back(w.label);
    return out;
}

TEST(AppUiTest, EventsGoToTheNoticeLayerWhenThereIsOneThenToHome) {
    test::FakeApp app;
    AppUi ui(app);
    ui.emit_to_home("session-changed");
    app.create_window(window("home-notice"));
    ui.emit_to_home("pending-changed");
    EXPECT_EQ(app.emitted, (Strings{"home:session-changed", "home-notice:pending-changed", "home:pending-changed"}));

    // An event of the whole application: the notice layer first, then every other window.
    app.create_window(window("velto", false));
    app.create_window(window("home"));
    app.emitted.clear();
    ui.emit_app_event("session-changed");
    EXPECT_EQ(app.emitted, (Strings{"home-notice:session-changed", "velto:session-changed", "home:session-changed"}));

    // The sign-in begun at start tells the home window only, and only when it began.
    app.emitted.clear();
    sign_in_at_start(app, [](platform::App&) { return false; });
    EXPECT_TRUE(app.emitted.empty());
    sign_in_at_start(app, [](platform::App&) { return true; });
    EXPECT_EQ(app.emitted, Strings{"home:sign-in-started"});
}

// A change of the account's language reaches every page that speaks it: the home, the Your velto
// layer and the pill's window, which changes its words without a reload; other events stay home.
TEST(AppUiTest, ALanguageChangeReachesThePillAndTheYourVeltoLayer) {
    test::FakeApp app;
    AppUi ui(app);
    app.create_window(window("home"));
    app.create_window(window("indicator", false));
    app.create_window(window("your-velto", false));
    ui.emit_to_home("language-changed");
    EXPECT_EQ(app.emitted,
              (Strings{"home:language-changed", "your-velto:language-changed", "indicator:language-changed"}));
    app.emitted.clear();
    ui.emit_to_home("pending-changed");
    EXPECT_EQ(app.emitted, Strings{"home:pending-changed"});
}

TEST(AppUiTest, AFinishedSignInRaisesItsVisibleWindowOrOpensTheScreens) {
    test::FakeApp app;
    AppUi ui(app);
    // The interface opener as the set-up step installs one: here it counts the openings.
    std::size_t opened = 0;
    const auto installed =
        windows::set_interface_opener([&](platform::App&, const std::optional<std::string>&) { ++opened; });
    app.create_window(window("velto"));
    app.hide_window("velto");
    struct Case {
        std::optional<std::string> kept;
        bool screens;
    };
    // Hidden, home, forgotten and never kept: the screens window; a visible other window: raised.
    const Case cases[] = {{"velto", true}, {"home", true}, {std::nullopt, true}, {"velto", false}};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        if (i == 3) app.show_window("velto");
        if (i == 0) app.hide_window("velto");
        remember_sign_in_window(cases[i].kept);
        if (i == 2) ui.forget_sign_in_window();
        const auto before = opened;
        ui.show_signed_in();
        EXPECT_EQ(opened > before, cases[i].screens) << i;
    }
    (void)windows::set_interface_opener(installed);
    EXPECT_TRUE(web_window_visible(app));
    EXPECT_EQ(take_sign_in_window(app), std::nullopt) << "a kept window is taken once";
}

TEST(AppUiTest, AChangeClosesTheWebWindowsButOneInUseWhenAskedToKeepIt) {
    test::FakeApp app;
    AppUi ui(app);
    app.create_window(window("home"));
    app.create_window(window("velto"));
    app.create_window(window("velto-local", false));
    app::ui::note_app_focus(true);  // the person is at velto now
    ui.close_web_windows(KeepRecentWebWindow::Yes);
    EXPECT_EQ(labels(app), (Strings{"home", "velto"}));
    ui.hide_web_windows();
    EXPECT_FALSE(ui.web_window_visible());
    ui.close_web_windows(KeepRecentWebWindow::Yes);
    EXPECT_EQ(labels(app), Strings{"home"});

    app.create_window(window("velto"));
    ui.close_web_windows(KeepRecentWebWindow::No);
    EXPECT_EQ(labels(app), Strings{"home"});
    app::ui::detail::reset_records();
}

// A task may still answer when the program quits: once the shell's life ended, nothing it does
// reaches the shell any more (the shell is torn down right after).
TEST_F(SignInFlowTest, ATaskReachesTheShellOnlyWhileItLives) {
    test::FakeApp app;
    app.state().manage(state);
    app.create_window(window("home"));
    const auto shell_ui = make_app_ui(app);
    state::LiveApp live(app);
    EXPECT_EQ(live.state().try_get<state::AppState>(), state);
    shell_ui->emit_to_home("session-changed");
    live.open_url("https://velto.test/a");

    state::end_shell_life();
    shell_ui->emit_to_home("history-changed");
    shell_ui->show_home();
    live.open_url("https://velto.test/b");
    live.notify("velto", "late");
    EXPECT_EQ(app.emitted, Strings{"home:session-changed"});
    EXPECT_EQ(app.opened, Strings{"https://velto.test/a"});
    EXPECT_TRUE(app.notifications.empty());
    EXPECT_TRUE(live.windows().empty());
    EXPECT_FALSE(live.create_window(window("velto")));
    app::state::detail::restart_shell_life();
    EXPECT_EQ(live.windows().size(), 1u);
    // The home window is built on a thread of its own, which reaches this test's shell.
    ui::detail::wait_for_home_threads();
}

// A handle kept by a task outlives the shell it was made over (tests make one shell after another):
// once that shell is gone, nothing reaches it, while a handle over a newer shell still works.
TEST_F(SignInFlowTest, AHandleOverAGoneShellReachesNothing) {
    auto first = std::make_unique<test::FakeApp>();
    const auto kept = state::LiveApp::of(*first);
    const auto kept_again = state::LiveApp::of(*kept);
    first.reset();
    test::FakeApp second;
    const auto live = state::LiveApp::of(second);
    bool ran = false;
    kept->post([&] { ran = true; });
    kept_again->post([&] { ran = true; });
    EXPECT_FALSE(ran);
    EXPECT_FALSE(kept->create_window(window("velto")));
    EXPECT_TRUE(live->create_window(window("velto")));
    live->post([&] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST_F(SignInFlowTest, TheReadStoreFollowsThePersonAndAnOwnerChangeClosesTheWebWindows) {
    struct WindowsUi final : SessionEndUi {
        int closed = 0;
        void close_windows_at_sign_out() override { ++closed; }
    } windows_ui;
    state->read_store = std::make_shared<core::store::ReadStore>(dir / "read-store", sealer);

    EXPECT_FALSE(open_read_store(*state)) << "nobody: no owner";
    sign_in_directly();
    apply_session_change(*state, KeepRecentWebWindow::No, windows_ui);
    EXPECT_EQ(state->read_store->owner(), kUserId);
    ASSERT_TRUE(state->read_store->put(kUserId, {"k", 200, "application/json", "{}", 0}));
    apply_session_change(*state, KeepRecentWebWindow::No, windows_ui);
    EXPECT_EQ(windows_ui.closed, 0) << "the same person again changes no owner";

    // Another person signs in on the store that holds Ann's copies: wiped, windows closed.
    state->session->end_locally();
    ASSERT_EQ(state->session->keep_session({"tok2", {"someone-else", "bo@velto.test", "Bo"}},
                                           session::CheckGeneration::No, 0, std::nullopt),
              session::KeepOutcome::Kept);
    apply_session_change(*state, KeepRecentWebWindow::No, windows_ui);
    EXPECT_EQ(windows_ui.closed, 1);
    EXPECT_FALSE(state->read_store->has("k"));
}

// A session the service ended: a deleted account or a changed address is told on the home page,
// any other end as a notification in the person's language; a second end finds no reason any more.
TEST_F(SignInFlowTest, AnEndedSessionIsExplainedOnHomeOrAsANotification) {
    test::FakeApp app;
    app.state().manage(state);
    app.create_window(window("home-notice"));
    app.create_window(window("home"));
    ui::set_sign_out_notice_key(std::nullopt);
    AppUi shell_ui(app);

    sign_in_directly("tok-1");
    ASSERT_TRUE(state->session->end_refused("tok-1", std::string("account_deleted")));
    shell_ui.on_session_expired();
    EXPECT_EQ(ui::sign_out_notice_key(), "signin.accountDeleted");
    EXPECT_TRUE(app.notifications.empty());
    EXPECT_EQ(app.emitted, (Strings{"home-notice:session-changed", "home:session-changed"}));

    shell_ui.on_session_expired();  // no reason left
    {
        std::lock_guard lk(state->settings->lock);
        state->settings->record.uiLanguage = "de";
    }
    shell_ui.on_session_expired();
    EXPECT_EQ(app.notification_bodies, (Strings{"You were signed out. Sign in again.",
                                                std::string(ui::ui_words::text("de", "signin.expired"))}));
    EXPECT_EQ(app.notifications, (Strings{"velto", "velto"}));
}

TEST_F(SignInFlowTest, AFailedSignInIsNotifiedInThePersonsLanguage) {
    test::FakeApp app;
    app.state().manage(state);
    AppUi shell_ui(app);
    shell_ui.notify_sign_in_error(core::auth::AuthError::network_blocked(core::net::NetworkBlock::Refused));
    const std::string host(state->api->base().host());
    EXPECT_EQ(app.notification_bodies, (Strings{"This network blocks velto. Ask IT to allow " + host + "."}));
}

}  // namespace
}  // namespace velto::app::signin
