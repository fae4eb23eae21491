#include "app/handoff/handoff.h"

#include <gtest/gtest.h>

#include "core/base/url.h"
#include "tests/support/fake_app.h"

namespace velto::app::handoff {
namespace {

using namespace std::chrono_literals;

boost::urls::url url(std::string_view text) { return *core::base::parse_absolute_url(text); }

class HandoffTest : public ::testing::Test {
protected:
    HandoffTest() { detail::reset_marks(); }
    ~HandoffTest() override { detail::reset_marks(); }
    void hand_off(std::string_view label) {
        note_browser_handoff(label, url("https://checkout.stripe.com/pay/cs_1"), clock_);
    }
    bool focus(std::string_view label = kWebWindow) { return reload_after_handoff(label, Focus::Gained, clock_); }

    core::base::ManualClock clock_;
};

TEST_F(HandoffTest, HandOffAddressesArePaymentsAndAuthorizationRequests) {
    struct Case {
        std::string_view address;
        bool handoff;
    };
    for (const auto& c : std::initializer_list<Case>{
             {"https://stripe.com/", true},
             {"https://checkout.STRIPE.com/c/pay", true},
             {"http://checkout.stripe.com/c/pay", false},
             {"https://stripe.com.evil.example/", false},
             {"https://notstripe.com/", false},
             {"https://accounts.example/auth?client_id=abc&response_type=code", true},
             {"https://accounts.example/auth?client_id=abc&redirect_uri=https%3A%2F%2Fapp", true},
             {"https://accounts.example/auth?client_id=&response_type=code", false},
             {"https://accounts.example/auth?client_id=abc", false},
             {"https://accounts.example/auth?client_id=abc&response_type=", false},
             {"http://accounts.example/auth?client_id=abc&response_type=code", false},
             {"https://app.velto.app/notes", false},
         })
        EXPECT_EQ(is_handoff_url(url(c.address)), c.handoff) << c.address;
}

TEST_F(HandoffTest, AFocusGainWithinTenMinutesReloadsOnce) {
    hand_off(kWebWindow);
    clock_.advance(599s);
    EXPECT_TRUE(focus());
    EXPECT_FALSE(focus());

    hand_off(kLocalWindow);
    clock_.advance(601s);
    EXPECT_FALSE(focus(kLocalWindow));
    std::lock_guard lk(marks_of(kLocalWindow)->handoff_mu);
    EXPECT_FALSE(marks_of(kLocalWindow)->handoff.has_value());
}

TEST_F(HandoffTest, OnlyHandOffAddressesOfTheWebWindowsLeaveAMark) {
    note_browser_handoff(kWebWindow, url("https://app.velto.app/"), clock_);
    note_browser_handoff("home", url("https://stripe.com/"), clock_);
    EXPECT_FALSE(focus());
    EXPECT_FALSE(focus("home"));
}

TEST_F(HandoffTest, UnsavedInputHoldsTheReloadUntilItIsSaved) {
    hand_off(kWebWindow);
    EXPECT_FALSE(reload_after_handoff(kWebWindow, Focus::Lost, clock_));
    marks_of(kWebWindow)->unsaved = true;
    clock_.advance(10s);
    EXPECT_FALSE(focus());
    marks_of(kWebWindow)->unsaved = false;
    clock_.advance(20s);
    EXPECT_TRUE(focus());
}

TEST_F(HandoffTest, TheWindowHookReloadsAndForgetsUnsavedInputOfADestroyedWindow) {
    test::FakeApp app;
    note_browser_handoff(kWebWindow, url("https://stripe.com/"));
    on_web_window_event(app, kWebWindow, {platform::WindowEvent::Kind::Blurred});
    EXPECT_TRUE(app.evaluated.empty());
    on_web_window_event(app, kWebWindow, {platform::WindowEvent::Kind::Focused});
    EXPECT_EQ(app.evaluated, std::vector<std::string>{"velto:window.location.reload()"});

    marks_of(kLocalWindow)->unsaved = true;
    note_browser_handoff(kLocalWindow, url("https://stripe.com/"));
    on_web_window_event(app, kLocalWindow, {platform::WindowEvent::Kind::Destroyed});
    EXPECT_FALSE(marks_of(kLocalWindow)->unsaved);
    {
        std::lock_guard lk(marks_of(kLocalWindow)->handoff_mu);
        EXPECT_TRUE(marks_of(kLocalWindow)->handoff.has_value());
    }
}

TEST_F(HandoffTest, OnlyAWebWindowShowingItsOwnOriginSetsItsMark) {
    const auto web = url("https://app.velto.app");
    EXPECT_TRUE(shows_own_origin(kLocalWindow, "http://velto.localhost/notes?x=1", web));
    EXPECT_TRUE(shows_own_origin(kLocalWindow, "http://velto.localhost:80/", web));
    EXPECT_FALSE(shows_own_origin(kLocalWindow, "http://velto.localhost:8080/", web));
    EXPECT_FALSE(shows_own_origin(kLocalWindow, "https://velto.localhost/", web));
    EXPECT_TRUE(shows_own_origin(kWebWindow, "https://app.velto.app/notes", web));
    EXPECT_FALSE(shows_own_origin(kWebWindow, "https://login.example/", web));
    EXPECT_FALSE(shows_own_origin(kWebWindow, std::nullopt, web));
    EXPECT_FALSE(shows_own_origin("home", "https://app.velto.app/", web));

    auto state = state::make_app_state(core::service::Environment::Prod, "/nonexistent-data-folder");
    const auto web_app = core::base::url_origin(core::service::compiled_web_url(core::service::Environment::Prod));
    set_unsaved_input(*state, kWebWindow, "https://login.example/form", true);
    EXPECT_FALSE(marks_of(kWebWindow)->unsaved);
    set_unsaved_input(*state, "home", web_app + "/", true);
    EXPECT_FALSE(marks_of(kWebWindow)->unsaved);
    set_unsaved_input(*state, kWebWindow, web_app + "/notes", true);
    EXPECT_TRUE(marks_of(kWebWindow)->unsaved);
}

TEST_F(HandoffTest, RouterScriptsOnlyForPlainPaths) {
    const std::string_view prefix = "(function(){try{var r=window.next&&window.next.router;";
    EXPECT_EQ(router_push_script("/"),
              std::string(prefix) + "if(r&&typeof r.push==='function'){r.push(\"/\");}}catch(e){}})();");
    const auto query = router_push_script("/notes/a\"b?tab=1");
    ASSERT_TRUE(query);
    EXPECT_NE(query->find(R"(r.push("/notes/a\"b?tab=1"))"), std::string::npos);
    for (std::string_view bad : {"", "notes", "//evil.example/x", "/a\\b", "/a\tb", "/a\nb", "/a\x7f", "/a\xc2\x85"})
        EXPECT_EQ(router_push_script(bad), std::nullopt) << bad;
}

TEST_F(HandoffTest, TheInitScriptCarriesTheOriginAsAString) {
    const auto script = init_script("https://app.velto.app");
    EXPECT_EQ(script.find("__ORIGIN__"), std::string::npos);
    EXPECT_NE(script.find(R"(var origin = "https://app.velto.app";)"), std::string::npos);
    EXPECT_NE(init_script("a\"b\\c\n").find(R"("a\"b\\c\u000a")"), std::string::npos);
    // Letters beyond ASCII stay whole: no byte of their UTF-8 form is written as a character of its own.
    EXPECT_NE(init_script("https://\xc4\x80.test").find("\"https://\xc4\x80.test\""), std::string::npos);
}

}  // namespace
}  // namespace velto::app::handoff
