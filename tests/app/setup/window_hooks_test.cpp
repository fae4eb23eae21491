/*
 * Sends close, focus and deep link events straight to the hooks over an application held in
 * memory, then checks the effect on windows, notices and the sign-in flow. Each test registers an
 * app state with the application before its first event. Several outcomes are read through free
 * functions and not through the application, so the tests compare with what was there before, or
 * put back what they set.
 */
#include "app/setup/window_hooks.h"

#include <gtest/gtest.h>

#include "app/offline/notes_sync_wake.h"
#include "app/signin/sign_in_callback.h"
#include "app/signin/sign_out_ask.h"
#include "app/state/app_state.h"
#include "app/state/uptime.h"
#include "platform/toast.h"
#include "tests/app/setup/notice_app.h"
#include "tests/support/fake_app.h"
#include "tests/support/temp_dir.h"

namespace velto::app::setup {
namespace {

using Kind = platform::WindowEvent::Kind;

// False both for a hidden window and for one that is gone, so a test that means "hidden" has to
// ask exists() as well.
bool shown(const test::FakeApp& app, std::string_view label) {
    for (const auto& w : app.windows())
        if (w.label == label) return w.visible;
    return false;
}
bool exists(const test::FakeApp& app, std::string_view label) {
    for (const auto& w : app.windows())
        if (w.label == label) return true;
    return false;
}

TEST(WindowHooks, ClosingAnOwnWindowHidesItAndOthersClose) {
    test::TempDir dir;
    test::FakeApp app;
    app.state().manage(state::make_app_state(core::service::Environment::Prod, dir.path()));
    for (const auto* label : {"home", "velto-local", "velto", "indicator"})
        app.create_window({label, "velto://localhost/", label, true});

    // These two stay in the window list but turn invisible; prevent_close tells the platform not
    // to go on with its own close.
    for (const auto* label : {"home", "velto-local"}) {
        platform::WindowEvent close{Kind::CloseRequested};
        on_window_event(app, label, close);
        EXPECT_TRUE(close.prevent_close) << label;
        EXPECT_TRUE(exists(app, label));
        EXPECT_FALSE(shown(app, label)) << label;
    }
    platform::WindowEvent other{Kind::CloseRequested};
    on_window_event(app, "indicator", other);
    EXPECT_FALSE(other.prevent_close);

    // Nobody is signed in: the web application's window goes instead of waiting hidden.
    platform::WindowEvent web{Kind::CloseRequested};
    on_window_event(app, "velto", web);
    // The close is prevented here too, although the window is gone: the hook has removed it
    // itself, so the platform has nothing left to close.
    EXPECT_TRUE(web.prevent_close);
    EXPECT_FALSE(exists(app, "velto"));
}

TEST(WindowHooks, ClosingHomeShowsTheStillSignedInNoticeAQuestionFromTheWebWindowLeft) {
    test::TempDir dir;
    NoticeApp app;
    auto state = state_with_session(dir.path());
    // The toast group below is made from the id "ann-1", so the two have to match for the notice
    // to be found.
    ASSERT_EQ(state->session->keep_session({"tok-1", {"ann-1", "ann@velto.test", "Ann"}}, session::CheckGeneration::No,
                                           0, std::nullopt),
              session::KeepOutcome::Kept);
    app.state().manage(state);
    // The one-time hint that velto keeps running was shown before.
    state->settings->record.closeHintShown = true;
    for (const auto* label : {"home", "velto-local"}) app.create_window({label, "velto://localhost/", label, true});
    auto close = [&](const char* label) {
        platform::WindowEvent event{Kind::CloseRequested};
        on_window_event(app, label, event);
    };

    // The notice is a plain one in her group (Linux records it).
    const auto hers = [] {
        std::vector<std::string> out;
        for (const auto& t : platform::shown_toasts())
            if (t.group == platform::group_for("ann-1")) out.push_back(t.xml);
        return out;
    };
    // The list of shown toasts does not belong to this application and may hold earlier ones, so
    // the test compares with what her group held before.
    const auto before = hers();
    close("home");
    EXPECT_EQ(hers(), before) << "no question came from the web window";
    // The mark is set only after the first home close, which therefore has nothing to tell. The
    // close of velto-local that follows must leave the mark in place, or the next home close would
    // stay silent too.
    signin::sign_out_ask_flags().web_mark.store(static_cast<std::uint8_t>(signin::WebMark::NamedThisPerson));
    close("velto-local");
    EXPECT_EQ(hers(), before) << "only the home window's close tells";
    close("home");
    auto expected = before;
    expected.push_back(platform::plain_toast_xml(
        "velto", "You're still signed in on this PC as ann@velto.test. Open velto to sign out here too."));
    EXPECT_EQ(hers(), expected);
    // The notice goes out as a toast in her group, not through the application's own
    // notifications.
    EXPECT_TRUE(app.notifications.empty());
    // The flag outlives this test's application, so it is put back to 0 for the tests that follow.
    signin::sign_out_ask_flags().web_mark.store(0);
}

// The screens window's focus starts the offline notes copy's next look at once, unless its last
// look began less than a minute ago.
TEST(WindowHooks, FocusingTheScreensWindowAMinuteAfterTheLastSyncWakesIt) {
    test::TempDir dir;
    test::FakeApp app;
    app.state().manage(state::make_app_state(core::service::Environment::Prod, dir.path()));
    app.create_window({"velto-local", "velto://localhost/", "velto-local", true});
    // The wake is shared, so the zero wait first uses up a signal that may be left over; it would
    // otherwise pass for one from the focus event.
    auto& wake = offline::notes_sync_wake();
    (void)wake.wait_for(std::chrono::milliseconds(0));
    // A look 120 s ago is older than the minute and wakes, one 30 s ago does not. The zero wait
    // asks whether a signal is pending and takes it, so the first case leaves none for the second.
    for (const auto& [ago, wakes] : {std::pair{120'000u, true}, std::pair{30'000u, false}}) {
        offline::notes_sync_last_wait_ms().store(state::uptime_ms() - ago);
        platform::WindowEvent focus{Kind::Focused};
        on_window_event(app, "velto-local", focus);
        EXPECT_EQ(wake.wait_for(std::chrono::milliseconds(0)), wakes) << ago;
    }
    offline::notes_sync_last_wait_ms().store(0);
}

TEST(DeepLinkListener, OnlySignInCallbacksReachTheSignInFlow) {
    test::TempDir dir;
    // Sign-in tasks may still run when the test ends: the handle they hold stays.
    static auto* app = new test::FakeApp();
    app->state().manage(state::make_app_state(core::service::Environment::Prod, dir.path()));
    const std::string callback = "com.velto.dictation://auth/callback?code=listener-1";
    const std::string account = "com.velto.dictation://open-in-account/listener-1";
    on_deep_link_urls(*app, {callback, account});
    // accept() takes a callback once, so asking it afterwards tells what reached the flow: false
    // for the sign-in callback, which was already taken, and true for the account address, which
    // was never passed on.
    EXPECT_FALSE(signin::recent_callbacks().accept(callback));
    EXPECT_TRUE(signin::recent_callbacks().accept(account));

    // A payload with something that is no address is dropped whole.
    const std::string dropped = "com.velto.dictation://auth/callback?code=listener-2";
    // The good callback stands first in the list, so its acceptance below shows that every address
    // is checked before one is handled. It has a code of its own because listener-1 is already
    // known.
    on_deep_link_urls(*app, {dropped, "not an address"});
    EXPECT_TRUE(signin::recent_callbacks().accept(dropped));
}

}  // namespace
}  // namespace velto::app::setup
