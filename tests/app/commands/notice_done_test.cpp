// notice_done from each kind of caller, with the home window's layers stood in for, and the quit
// answer slot it reads.
#include "app/commands/notice_done.h"

#include <gtest/gtest.h>

#include "app/ui/home_signals.h"
#include "app/ui/home_window.h"
#include "app/ui/quit_answer.h"
#include "app/windows/home_marks.h"
#include "tests/support/fake_app.h"
#include "tests/support/temp_dir.h"

namespace velto::app::commands {
namespace {

// A window "velto" holding the web page, the your-velto layer and the home notice layer.
struct FakeHomeWindow final : HomeWindow {
    // Only the window labelled "velto" has layers. The list puts "velto" last, so code that simply
    // took the first remaining layer would focus the wrong one.
    std::vector<std::string> layers = {"your-velto", "home-notice", "velto"};
    std::vector<std::string> closed, focused;
    int screens_opened = 0;
    std::vector<std::string> webviews_in(platform::App&, std::string_view window) override {
        return window == "velto" ? layers : std::vector<std::string>{};
    }
    // The layer is gone from the list after this, yet the answer is false. notice_done must still
    // succeed and move the focus, so the tests show that this result decides neither.
    bool close_webview(platform::App&, std::string_view label) override {
        closed.emplace_back(label);
        std::erase(layers, std::string(label));
        return false;  // a failure changes nothing
    }
    bool focus_webview(platform::App&, std::string_view label) override {
        focused.emplace_back(label);
        return true;
    }
    void open_screens_window(platform::App& app) override {
        ++screens_opened;
        // The window really appears in the fake app, so a later notice_done finds "velto-local"
        // and has no reason to open it again.
        app.create_window({"velto-local", "velto://localhost/", "velto", true});
    }
};

class NoticeDone : public ::testing::Test {
protected:
    NoticeDone() {
        state = state::make_app_state(core::service::Environment::Prod, dir.path());
        state->session = std::make_shared<session::Session>(
            session::Session::Config{.client = core::auth::AuthClient::make("http://127.0.0.1:9")});
        app.create_window({"home", "velto://localhost/", "velto", true});
        windows::detail::reset_home_marks();
        // Leaves the home page asked for, without a part, so page_requested() starts out true. A
        // refused call must leave it true and a finished notice must clear it.
        windows::request_home_part(std::nullopt);
    }
    ~NoticeDone() override {
        ui::answer_quit(false);
        // The destructor body runs before the members are destroyed, so home threads end while
        // app, home and state still exist. It also comes before the marks are reset, so no such
        // thread can change them afterwards.
        ui::detail::wait_for_home_threads();
        windows::detail::reset_home_marks();
    }
    void sign_in() {
        ASSERT_EQ(state->session->keep_session({"tok-1", {"ann-1", "ann@velto.test", "Ann"}},
                                               session::CheckGeneration::No, 0, std::nullopt),
                  session::KeepOutcome::Kept);
    }
    // False also when there is no window labelled "home", so it does not tell a hidden window from
    // a removed one.
    bool home_visible() const {
        for (const auto& w : app.windows())
            if (w.label == "home") return w.visible;
        return false;
    }
    test::TempDir dir{"velto-notice-done"};
    test::FakeApp app;
    FakeHomeWindow home;
    std::shared_ptr<state::AppState> state;
};

TEST_F(NoticeDone, OtherPagesAreRefusedAndNothingChanges) {
    // The label is passed as both window and webview. "velto" is refused here, while the window
    // "velto" with the webview "home-notice" is accepted in the next test, so the window's label
    // alone does not let a caller in.
    for (const auto* caller : {"velto", "indicator", "your-velto", ""})
        EXPECT_EQ(notice_done(app, *state, caller, caller, home).error(), "not from this page") << caller;
    EXPECT_TRUE(windows::page_requested());
    EXPECT_TRUE(home_visible());
    EXPECT_TRUE(app.emitted.empty());
}

TEST_F(NoticeDone, TheLayerClosesAndTheWebPageUnderItGetsTheFocus) {
    ASSERT_TRUE(notice_done(app, *state, "velto", "home-notice", home));
    EXPECT_EQ(home.closed, std::vector<std::string>{"home-notice"});
    // After the close the list is "your-velto", "velto". The focus goes to the second, so it is
    // chosen by label and not by place.
    EXPECT_EQ(home.focused, std::vector<std::string>{"velto"});
    EXPECT_FALSE(windows::page_requested());
    // The layer sat in the "velto" window, so the separate home window is left as it was.
    EXPECT_TRUE(home_visible());
    // With only the your-velto layer left beside it, nothing gets the focus.
    home.layers = {"home-notice", "your-velto"};
    home.focused.clear();
    ASSERT_TRUE(notice_done(app, *state, "velto", "home-notice", home));
    EXPECT_TRUE(home.focused.empty());
}

TEST_F(NoticeDone, TheHomeWindowHidesAndOpensTheScreensOnlyWhenNoWebWindowIsThere) {
    // Signed out: only hidden.
    ASSERT_TRUE(notice_done(app, *state, "home", "home", home));
    EXPECT_FALSE(home_visible());
    EXPECT_EQ(home.screens_opened, 0);

    sign_in();
    // The home window is already hidden by the first call. Being signed in is what changed, and
    // that is enough to open the screens.
    ASSERT_TRUE(notice_done(app, *state, "home", "home", home));
    EXPECT_EQ(home.screens_opened, 1);
    // The local screens window is there now: nothing more opens.
    app.show_window("home");
    ASSERT_TRUE(notice_done(app, *state, "home", "home", home));
    EXPECT_FALSE(home_visible());
    EXPECT_EQ(home.screens_opened, 1);
    EXPECT_TRUE(home.closed.empty());
}

TEST_F(NoticeDone, AWaitingQuestionOnlyAsksForTheHomeSection) {
    std::vector<bool> answers;
    ui::wait_for_quit_answer([&](bool yes) { answers.push_back(yes); });
    // This one is a window of its own in the app, not a layer of the fake home, so the caller is
    // "home-notice" for both labels.
    app.create_window({"home-notice", "velto://localhost/", "velto", true});
    for (const auto* caller : {"home", "home-notice"}) {
        app.emitted.clear();
        ASSERT_TRUE(notice_done(app, *state, caller, caller, home));
        // Both labels get the event in this order, whichever of them called.
        EXPECT_EQ(app.emitted, (std::vector<std::string>{"home-notice:home-page", "home:home-page"}));
    }
    // While the question waits, the notice is not finished: no layer closes, the home stays up and
    // the page stays asked for.
    EXPECT_TRUE(home.closed.empty());
    EXPECT_TRUE(home_visible());
    EXPECT_TRUE(windows::page_requested());

    // The question is answered once; a second answer finds nobody waiting.
    ui::answer_quit(true);
    ui::answer_quit(false);
    EXPECT_EQ(answers, std::vector<bool>{true});
    EXPECT_FALSE(ui::quit_answer_waiting());
    // The same call as in the loop now hides the window, because no question is waiting any more.
    ASSERT_TRUE(notice_done(app, *state, "home", "home", home));
    EXPECT_FALSE(home_visible());
}

TEST_F(NoticeDone, AskingForAPartBringsTheHomeUpOutOfItsNoticeView) {
    // Drops the request made by the fixture, so the one checked below can only come from
    // show_home_page.
    windows::detail::reset_home_marks();
    app.hide_window("home");
    app.create_window({"home-notice", "velto://localhost/", "velto", true});
    ui::show_home_page(app, windows::HomePart::Meetings);
    EXPECT_TRUE(home_visible());
    EXPECT_TRUE(windows::page_requested());
    EXPECT_EQ(windows::take_home_part(), windows::HomePart::Meetings);
    EXPECT_EQ(app.emitted, (std::vector<std::string>{"home-notice:home-page", "home:home-page"}));
    // Done: the notice view is back for the next status question.
    ASSERT_TRUE(notice_done(app, *state, "home", "home", home));
    EXPECT_FALSE(windows::page_requested());
}

}  // namespace
}  // namespace velto::app::commands
