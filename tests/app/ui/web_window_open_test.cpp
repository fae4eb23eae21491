/*
 * Exercises the steps around opening the web window: waiting for the cleared profile and for an
 * old window to go, getting a hand-over code from a fake service, checking whose account the
 * window holds, and closing the window or giving it up. Time runs in two ways. Waits that take a
 * clock use a manual one, which the test moves itself where automatic advance is off. Service
 * delays and the shell's background work pass in real time, so those tests poll or sleep. The
 * hand-over records are shared by the process and are reset around the tests that set them.
 */
#include "app/ui/web_window_open.h"

#include <gtest/gtest.h>

#include <thread>

#include <boost/url/parse.hpp>

#include "app/ui/web_window.h"
#include "core/base/encoding.h"
#include "tests/app/signin/signin_fixture.h"
#include "tests/support/env_var.h"
#include "tests/support/fake_app.h"
#include "tests/support/log_capture.h"

namespace velto::app::ui {
namespace {

using namespace std::chrono_literals;
using test::ScriptedResponse;

const std::string kAppCodes = "/v1/auth/web-session/app-codes";

TEST(WebProfileGateWait, OpenWithinThirtySecondsOrTheRestartNotice) {
    test::TempDir dir;
    auto state = state::make_app_state(core::service::Environment::Prod, dir.path());
    test::FakeApp app;
    core::base::ManualClock open_clock;
    EXPECT_TRUE(wait_web_profile_gate(app, *state, open_clock));
    EXPECT_TRUE(open_clock.sleeps().empty());

    for (const auto& [opens_after, answer] : {std::pair{29s, true}, std::pair{31s, false}}) {
        // With automatic advance off, a sleep lasts until another thread moves the clock, so the
        // test chooses when the gate opens. The two values lie one second on either side of the
        // limit.
        core::base::ManualClock clock(core::base::ManualClock::system_time(1'700'000'000s),
                                      core::base::AutoAdvance::No);
        (void)state->web_profile_gate->mark_clearing();
        // The opener holds back until the first sleep is recorded. Advancing sooner could move the
        // clock before the wait had taken its start, and the 31 s would not count against the
        // limit.
        std::thread opener([&] {
            while (clock.sleeps().empty()) std::this_thread::sleep_for(1ms);
            clock.advance(opens_after);
            state->web_profile_gate->open();
        });
        EXPECT_EQ(wait_web_profile_gate(app, *state, clock), answer) << opens_after.count();
        opener.join();
    }
    // Both rounds share the shell, so a single notice shows that the 29 s round gave none.
    ASSERT_EQ(app.notification_bodies.size(), 1u);
    EXPECT_EQ(app.notification_bodies[0], "velto couldn't clear the old session. Please restart velto.");
}

// A window "velto" that goes away 150 ms after the first look.
class LeavingWindowApp : public test::FakeApp {
public:
    explicit LeavingWindowApp(core::base::Clock& clock) : clock_(clock), start_(clock.steady_now()) {}
    std::vector<platform::WindowInfo> windows() const override {
        ++looks;
        if (clock_.steady_now() - start_ >= 150ms) return {};
        return {{"velto", "https://app.velto.test/", true, false}};
    }
    mutable int looks = 0;

private:
    core::base::Clock& clock_;
    core::base::Clock::steady_time start_;
};

TEST(WebWindowGone, AnswersOnTheLookThatFindsNoWindowAndGivesUpAfterTwenty) {
    core::base::ManualClock clock;
    LeavingWindowApp leaving(clock);
    EXPECT_TRUE(wait_web_window_gone(leaving, clock));
    // Two looks still see the window and the third does not, so one pause falls short of the 150
    // ms and two reach it. The count also shows that no look follows the one that found nothing.
    EXPECT_EQ(leaving.looks, 3);

    test::FakeApp staying;
    staying.create_window({"velto", "https://app.velto.test/", "velto", true});
    core::base::ManualClock second;
    EXPECT_FALSE(wait_web_window_gone(staying, second));
    EXPECT_EQ(second.sleeps().size(), 20u);
}

// After its webview was made again the web window goes back to its own page, never to a sign-in
// or hand-over page (its code is spent) nor to another site.
TEST(WebWindowRebuild, ItsOwnPageComesBackElseTheWebApplicationsStart) {
    const auto web = boost::urls::parse_uri("https://app.velto.test/").value();
    // Query and fragment survive with the page. The hand-over page has the right origin and is
    // turned away for its path. An empty text, which is no address, ends at the start page just as
    // a foreign site does.
    const struct {
        const char* shown;
        const char* page;
    } cases[] = {
        {"https://app.velto.test/notes/42?tab=summary#top", "https://app.velto.test/notes/42?tab=summary#top"},
        {"https://app.velto.test/sign-in/app-handover?code=abc", "https://app.velto.test/"},
        {"https://app.velto.test/sign-in", "https://app.velto.test/"},
        {"https://elsewhere.example/notes", "https://app.velto.test/"},
        {"about:blank", "https://app.velto.test/"},
        {"", "https://app.velto.test/"},
    };
    for (const auto& c : cases) EXPECT_EQ(page_after_rebuild(c.shown, web).buffer(), c.page) << c.shown;
}

TEST(WebAppProbe, AnyAnswerIsReachableARefusedPortIsNot) {
    test::FakeHttpService web;
    web.on("HEAD", "/", std::vector<ScriptedResponse>{ScriptedResponse::json(503, ""), {404, ""}});
    EXPECT_TRUE(web_app_answers(web.base_url() + "/"));
    EXPECT_TRUE(web_app_answers(web.base_url() + "/"));
    EXPECT_EQ(web.requests_to("HEAD", "/")[0].header("user-agent"), "velto-windows");
    web.stop();
    EXPECT_FALSE(web_app_answers(web.base_url() + "/"));

    // How far the request got decides. A refused connection is unreachable, and a failure in the
    // body stage is reachable, since an answer had begun by then. For a time-out while sending the
    // second argument settles it: true gives unreachable, false reachable.
    core::net::Error late = core::net::Error::make(core::net::Stage::Send, "timed out");
    late.timed_out = true;
    EXPECT_FALSE(reachable_after(late, true));
    EXPECT_TRUE(reachable_after(late, false));
    EXPECT_FALSE(reachable_after(core::net::Error::make(core::net::Stage::Connect, "refused"), false));
    EXPECT_TRUE(reachable_after(core::net::Error::make(core::net::Stage::Body, "cut off"), true));
}

// Points the application at a fake service through environment variables, which hold for the whole
// process and are therefore removed in the destructor. Web application and API get the same host
// with ports one apart. Cookies do not depend on the port, so the two can share one, which a
// hand-over needs.
class HandoverTest : public signin::test_support::SignInFlowTest {
protected:
    HandoverTest() {
        test::set_env("VELTO_API_BASE_URL", service.base_url().c_str());
        test::set_env("VELTO_WEB_URL", ("http://127.0.0.1:" + std::to_string(service.port() + 1)).c_str());
        sign_in_directly("tok-ann");
    }
    ~HandoverTest() override {
        test::unset_env("VELTO_API_BASE_URL");
        test::unset_env("VELTO_WEB_URL");
    }
    HandoverOutcome prepare() {
        return prepare_handover(*state, boost::urls::url("http://127.0.0.1/notes/7?tab=summary#top"), clock);
    }
    std::size_t asked() const { return service.requests_to("POST", kAppCodes).size(); }
    // Keeps the 700 ms sleeps, the pause between two asks, and drops others the clock may have
    // recorded, so the size counts the repeated asks.
    static std::vector<std::chrono::milliseconds> pauses(const core::base::ManualClock& c) {
        auto s = c.sleeps();
        std::erase_if(s, [](auto d) { return d != 700ms; });
        return s;
    }
};

TEST_F(HandoverTest, ATicketAfterTwoServerErrorsWithTheBindingInTheCookieAndItsHashSent) {
    test::LogCapture log;
    service.on("POST", kAppCodes,
               std::vector<ScriptedResponse>{ScriptedResponse::json(500, "{}"), ScriptedResponse::json(502, "{}"),
                                             ScriptedResponse::json(200, R"({"code":"c-1/+","other":1})")});
    const auto outcome = prepare();
    ASSERT_TRUE(std::holds_alternative<HandoverTicket>(outcome));
    const auto& ticket = std::get<HandoverTicket>(outcome);
    EXPECT_EQ(asked(), 3u);
    EXPECT_EQ(pauses(clock).size(), 2u);
    const auto request = service.requests_to("POST", kAppCodes).back();
    EXPECT_EQ(request.header("authorization"), "Bearer tok-ann");
    // Parsed in order, because the check on the first key would prove nothing with a parser that
    // sorts the keys by name.
    const auto body = nlohmann::ordered_json::parse(request.body);
    ASSERT_EQ(body.size(), 2u);
    EXPECT_EQ(body.begin().key(), "bindingHash");
    EXPECT_EQ(body["returnTo"], "http://127.0.0.1/notes/7?tab=summary#top");

    const std::string prefix = "velto_app_bind=";
    ASSERT_TRUE(ticket.bind_cookie.starts_with(prefix));
    // The cookie carries the value itself and the request its SHA-256 hash, taken over the text as
    // it stands in the cookie. The length is part of the check: with other than 43 characters
    // neither the hash nor the attributes after it would match.
    const auto value = ticket.bind_cookie.substr(prefix.size(), 43);
    EXPECT_EQ(body["bindingHash"], core::base::sha256_hex(value));
    EXPECT_EQ(ticket.bind_cookie.substr(prefix.size() + 43),
              "; Path=/sign-in/app-handover; Max-Age=90; SameSite=Lax; HttpOnly; Domain=127.0.0.1");
    EXPECT_EQ(ticket.address.encoded_path(), "/sign-in/app-handover");
    // The slash and the plus of c-1/+ are escaped. A form decoder would read a bare plus as a
    // space and change the code.
    EXPECT_EQ(ticket.address.encoded_query(), "code=c-1%2F%2B");
    EXPECT_EQ(ticket.user_id, signin::test_support::kUserId);
    EXPECT_TRUE(log.contains("no hand-over code (ask 2)"));
    for (const auto& secret : {std::string("tok-ann"), value, std::string("c-1")})
        EXPECT_FALSE(log.contains(secret)) << secret;
}

TEST_F(HandoverTest, RefusalsThatAreNotWorthAnotherAskGiveUpAtOnce) {
    // A 503 stops at once, although 500 and 502 are asked again. A 200 is not enough either: a
    // code given twice or as a number is not usable, and no second ask follows.
    for (const auto& refusal :
         {ScriptedResponse::json(503, "{}"), ScriptedResponse::json(429, R"({"error":"rate_limited"})"),
          ScriptedResponse::json(200, R"({"code":"a","code":"b"})"), ScriptedResponse::json(200, R"({"code":7})")}) {
        service.clear_requests();
        service.on("POST", kAppCodes, refusal);
        EXPECT_TRUE(std::holds_alternative<GiveUp>(prepare())) << refusal.status << refusal.body;
        EXPECT_EQ(asked(), 1u) << refusal.status << refusal.body;
    }
}

TEST_F(HandoverTest, ALateCodeIsAskedForAgain) {
    test::LogCapture log;
    // The first answer holds a usable code but is kept back for 5.5 s of real time, longer than an
    // ask waits, so the code comes from the second one.
    service.on("POST", kAppCodes,
               std::vector<ScriptedResponse>{{200, R"({"code":"late"})", "application/json", {}, 5500ms},
                                             ScriptedResponse::json(200, R"({"code":"c"})")});
    ASSERT_TRUE(std::holds_alternative<HandoverTicket>(prepare()));
    EXPECT_EQ(asked(), 2u);
    EXPECT_TRUE(log.contains("the hand-over code did not come in time (ask 1)"));
}

TEST_F(HandoverTest, NoRequestWithoutASharedCookieDomainOrAPerson) {
    test::set_env("VELTO_WEB_URL", "https://app.velto.test");
    EXPECT_TRUE(std::holds_alternative<GiveUp>(prepare()));
    EXPECT_EQ(asked(), 0u);
    // Put back so that the next refusal comes from the missing person alone.
    test::set_env("VELTO_WEB_URL", ("http://127.0.0.1:" + std::to_string(service.port() + 1)).c_str());
    (void)vault.save(std::nullopt);
    state->session = make_session();  // nobody signed in
    EXPECT_TRUE(std::holds_alternative<GiveUp>(prepare()));
    EXPECT_EQ(asked(), 0u);
}

TEST_F(HandoverTest, ASessionChangedWhileTheCodeCameAsksForARetry) {
    test::LogCapture log;
    // The new sign-in happens inside the handler, after the request went out with the old token
    // and before its answer is read. The code then belongs to a session that is no longer current,
    // so even a good answer yields Retry and not a ticket.
    service.on("POST", kAppCodes, [this](const test::RecordedRequest&) {
        sign_in_directly("tok-new");
        return ScriptedResponse::json(200, R"({"code":"c"})");
    });
    EXPECT_TRUE(std::holds_alternative<Retry>(prepare()));
    EXPECT_TRUE(log.contains("the session changed while its hand-over was asked for; not opened"));
}

// A web window "velto" with the given cookies.
class CookieWindowApp : public test::FakeApp {
public:
    bool is_web_window(std::string_view label) const override { return label == "velto"; }
    std::expected<std::vector<platform::WebCookie>, std::string> cookies_for(std::string_view,
                                                                             std::string_view) override {
        return cookies;
    }
    std::vector<platform::WebCookie> cookies;
};

TEST_F(HandoverTest, TheAccountCheckAsksTheServiceWhoseIdentityCookieTheWindowHolds) {
    CookieWindowApp app;
    app.state().manage(state);
    EXPECT_EQ(web_window_account(app), WebWindowAccount::NotSignedIn);
    // The value of mirt_id_token goes to the service as the bearer token, in place of the app's
    // own tok-ann; the cookie beside it is passed over. Without it, as just above, the window
    // counts as not signed in.
    app.cookies = {{"other", "x"}, {"mirt_id_token", "web-token"}};
    const std::string ann = signin::test_support::kMe;
    const std::string bob = R"({"user":{"id":"bob","email":"bob@velto.test","name":"Bob"}})";
    // A 401 is a definite answer about the window's sign-in, while a 500 says nothing about the
    // person and leaves the matter open. For a 200 the person named is compared with the one
    // signed in here.
    struct Case {
        ScriptedResponse answer;
        WebWindowAccount account;
    } cases[] = {
        {ScriptedResponse::json(200, ann), WebWindowAccount::Same},
        {ScriptedResponse::json(200, bob), WebWindowAccount::Other},
        {ScriptedResponse::json(401, R"({"error":"unauthorized"})"), WebWindowAccount::NotSignedIn},
        {ScriptedResponse::json(500, "{}"), WebWindowAccount::CannotTell},
    };
    for (const auto& c : cases) {
        service.on("GET", "/v1/me", c.answer);
        EXPECT_EQ(web_window_account(app), c.account) << c.answer.body;
    }
    EXPECT_EQ(service.requests_to("GET", "/v1/me").back().header("authorization"), "Bearer web-token");

    // An answer after 6 s is not waited for; a person signed out meanwhile makes any answer moot.
    auto late = ScriptedResponse::json(200, ann);
    late.delay = 6s;
    service.on("GET", "/v1/me", late);
    EXPECT_EQ(web_window_account(app), WebWindowAccount::CannotTell);
    // The handler ends the local session and then answers with ann, who would have matched.
    // Without a look at the session after the answer, this would come out as Same.
    service.on("GET", "/v1/me", [this, ann](const test::RecordedRequest&) {
        (void)state->session->end_locally();
        return ScriptedResponse::json(200, ann);
    });
    EXPECT_EQ(web_window_account(app), WebWindowAccount::CannotTell);
}

// An opening while the window is still on its way through the person's hand-over (the sign-in's
// own opening and a click on Open a moment apart) leaves it as it is: without its identity cookie
// yet, it is not taken for a window of nobody's and hidden or made again.
TEST_F(HandoverTest, AnOpeningDuringThePersonsHandOverLeavesTheWindowAsItIs) {
    detail::reset_records();
    CookieWindowApp app;
    app.state().manage(state);
    app.create_window({"velto", "http://127.0.0.1/handover", "velto", true});
    const auto person = state->session->signed_in_user();
    ASSERT_TRUE(person);
    set_pending_handover(
        PendingHandover{boost::urls::url("http://127.0.0.1/handover"), person->id, "http://127.0.0.1/notes"});
    EXPECT_FALSE(open_web_window(app, std::nullopt));
    ASSERT_EQ(app.windows().size(), 1u);
    EXPECT_TRUE(app.windows()[0].visible);
    // Another person's hand-over is no reason to keep it.
    set_pending_handover(
        PendingHandover{boost::urls::url("http://127.0.0.1/handover"), "someone-else", "http://127.0.0.1/notes"});
    EXPECT_FALSE(open_web_window(app, std::nullopt));
    EXPECT_FALSE(app.windows().size() == 1 && app.windows()[0].visible);
    // The fixture does not reset the records itself, so the pending hand-over would otherwise stay
    // for later tests.
    detail::reset_records();
}

// The window's life around a session that ended: the layer close, giving a window up, the idle close.
class WebWindowLifeTest : public signin::test_support::SignInFlowTest {
protected:
    WebWindowLifeTest() {
        detail::reset_records();
        app.state().manage(state);
        app.create_window({"velto", "https://app.velto.test/notes", "velto", true});
    }
    ~WebWindowLifeTest() override { detail::reset_records(); }
    bool has(const std::string& label) {
        for (const auto& w : app.windows())
            if (w.label == label) return true;
        return false;
    }
    // Polls every 5 ms for about 2 s of real time, for effects that arrive from another thread,
    // and asks once more at the end so that the last pause counts.
    static bool soon(const std::function<bool()>& done) {
        for (int i = 0; i < 400 && !done(); ++i) std::this_thread::sleep_for(5ms);
        return done();
    }
    test::FakeApp app;
};

TEST_F(WebWindowLifeTest, TheLayerClosesItselfOnlyFromItsOwnPageAndStaysWhenOpenedAgain) {
    EXPECT_EQ(close_your_velto_layer(app, "velto"), platform::InvokeResult(std::unexpected("not from this page")));
    app.create_window({"your-velto", "velto://localhost/", "velto", true});
    EXPECT_EQ(close_your_velto_layer(app, "your-velto"), platform::InvokeResult(platform::Json(nullptr)));
    EXPECT_TRUE(app.saw("velto:your-velto-layer"));
    EXPECT_FALSE(app.windows().back().visible);
    EXPECT_TRUE(soon([&] { return !has("your-velto"); }));

    // Opened again within the 1.5 s: the new layer stays.
    app.create_window({"your-velto", "velto://localhost/", "velto", true});
    ASSERT_TRUE(close_your_velto_layer(app, "your-velto"));
    // Stands for a new opening: the close still due belongs to the former number and has to leave
    // the window alone once the number has moved on.
    ++layer_generation();
    // Outlasts the delay by 300 ms; an earlier look would find the window even if the close were
    // still to come.
    std::this_thread::sleep_for(1800ms);
    EXPECT_TRUE(has("your-velto"));
}

// A window that takes 300 ms to go once destroyed, as a webview's does.
class SlowToGoApp : public test::FakeApp {
public:
    bool close_window(std::string_view label) override {
        if (label == "velto") closed = std::chrono::steady_clock::now();
        return FakeApp::close_window(label);
    }
    std::vector<platform::WindowInfo> windows() const override {
        auto list = FakeApp::windows();
        // The base drops the window from its own list, and this entry keeps the label listed,
        // hidden and without an address, until the 300 ms are over.
        if (closed && std::chrono::steady_clock::now() - *closed < 300ms) list.push_back({"velto", "", false, false});
        return list;
    }
    // The fall-back asks last whether the shell shows pages, and says nothing when it does not.
    std::optional<std::string> pages_unavailable() const override {
        ++pages_asked;
        return FakeApp::pages_unavailable();
    }
    std::optional<std::chrono::steady_clock::time_point> closed;
    mutable std::atomic<int> pages_asked{0};
};

// Without the web runtime the shell's own notice says what can help: "Try again" would not.
TEST_F(WebWindowLifeTest, GivingUpTwiceDestroysTheWindowAndFallsBackOnce) {
    sign_in_directly();
    for (const std::optional<std::string>& no_pages :
         {std::optional<std::string>(), std::optional<std::string>("none")}) {
        SCOPED_TRACE(no_pages.value_or("with pages"));
        detail::reset_records();
        SlowToGoApp slow;
        slow.no_pages = no_pages;
        slow.state().manage(state);
        slow.create_window({"velto", "https://app.velto.test/notes", "velto", true});
        set_last_web_window_address("https://app.velto.test/notes");
        give_up_web_window(slow);
        give_up_web_window(slow);
        EXPECT_FALSE(last_web_window_address());
        ASSERT_TRUE(soon([&] {
            for (const auto& w : slow.windows())
                if (w.label == "home") return true;
            return false;
        }));
        if (no_pages) {
            // The question about pages marks the end of the fall-back. Checking for no notice
            // before it could succeed merely because nothing had run yet.
            ASSERT_TRUE(soon([&] { return slow.pages_asked.load() > 0; }));
            EXPECT_TRUE(slow.notification_bodies.empty());
        } else {
            ASSERT_TRUE(soon([&] { return !slow.notification_bodies.empty(); }));
            ASSERT_EQ(slow.notification_bodies.size(), 1u);
            EXPECT_EQ(slow.notification_bodies[0], "velto couldn't open the window. Try again.");
        }
    }
}

TEST_F(WebWindowLifeTest, AKeptWindowClosesOnceHiddenOrWhenTheSessionReturnsStays) {
    core::base::ManualClock idle(core::base::ManualClock::system_time(1'700'000'000s), core::base::AutoAdvance::No);
    note_app_focus(true, idle);
    std::atomic<bool> running{true};
    std::thread task([&] { close_idle_web_window(app, *state, idle, running); });
    // The clock counts sleeps over its whole life. Seeing the next one proves that the task has
    // finished its check and waits again, so the test's next step cannot overtake it.
    const auto after_sleeps = [&](std::size_t n) {
        while (idle.sleeps().size() < n) std::this_thread::sleep_for(1ms);
    };
    after_sleeps(1);
    idle.advance(60s);
    after_sleeps(2);  // visible and in use: kept
    EXPECT_TRUE(has("velto"));
    app.hide_window("velto");
    idle.advance(60s);
    task.join();
    EXPECT_FALSE(has("velto"));
    // The task clears the flag itself when it ends, which is why it is set again before the second
    // run.
    EXPECT_FALSE(running);

    // The person signs in again during the wait: the task ends and leaves the window.
    app.create_window({"velto", "https://app.velto.test/notes", "velto", false});
    running = true;
    std::thread second([&] { close_idle_web_window(app, *state, idle, running); });
    // The first task slept twice, so the third sleep is the second task's first.
    after_sleeps(3);
    // The window was created hidden and would be closed at the next check, as above. The sign-in
    // has to come before the clock moves, as it is what spares the window.
    sign_in_directly();
    idle.advance(60s);
    second.join();
    EXPECT_TRUE(has("velto"));
    EXPECT_FALSE(running);
}

}  // namespace
}  // namespace velto::app::ui
