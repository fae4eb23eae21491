// The sign-in command's body against a loopback fake of the service: both roads, the answers the
// page gets, what the browser is given, and what a failed start leaves behind.
#include "app/signin/sign_in_command.h"

#include <gtest/gtest.h>

#include <fstream>

#include "app/signin/app_ui.h"
#include "app/signin/sign_in_method.h"
#include "app/signin/sign_out.h"
#include "app/state/subsystems.h"
#include "tests/app/signin/signin_fixture.h"
#include "tests/support/fake_app.h"

namespace velto::app::signin {
namespace {

using platform::App;
using signin::test_support::kConnection;
using test::ScriptedResponse;
using Json = nlohmann::json;

// Usage events as the usage subsystem would receive them.
struct RecordedUsage final : state::Usage {
    // Kept in the order of arrival, each as an object with the event's name and its properties.
    std::vector<Json> events;
    void track(const std::string& event, const Json& properties) override {
        events.push_back({{"event", event}, {"properties", properties}});
    }
    void flush_at_exit(App&) override {}
};

// Both roads end at this path, because the mode's default connection and the discovery answer name
// the same connection.
const std::string kBegin = std::string("/v1/auth/oidc/") + kConnection + "/begin";

// The remembered sign-in window (read through a visible home window, and kept as it was).
std::optional<std::string> kept_window() {
    test::FakeApp app;
    app.create_window({"home", "velto://localhost/", "velto", true});
    auto label = signin::take_sign_in_window(app);
    signin::remember_sign_in_window(label);
    return label;
}

// The body of the mode answer. The tests vary how sign-in works and which kind of provider is in
// use; the issuer, the default connection and the two hints stay the same, so a different outcome
// comes from the two arguments.
std::string mode(std::string_view sign_in, std::string_view provider = "oidc") {
    return Json{{"authProvider", provider},
                {"oidc",
                 {{"issuer", "https://idp.example.com/realm"},
                  {"signIn", sign_in},
                  {"defaultConnectionId", kConnection},
                  {"idpHints", {"google", "apple"}}}}}
        .dump();
}

// The body of a begin answer. The address is what the browser would be given, so a test can pass
// one that must be refused.
std::string begun(std::string_view address = "https://idp.example.com/authorize?x=1") {
    return Json{{"authorizationUrl", address}, {"state", "st"}, {"requestState", "rs"}}.dump();
}

class SignInCommand : public signin::test_support::SignInFlowTest {
protected:
    // The default answers let both roads succeed, and a test replaces just the answer it is about.
    // The home window is remembered because a run that does not reach the browser gives it up,
    // which kept_window can then show.
    SignInCommand() {
        signin::remember_sign_in_window("home");
        service.on("GET", "/v1/auth/mode", ScriptedResponse::json(200, mode("single")));
        service.on("POST", kBegin, ScriptedResponse::json(200, begun()));
        service.on("POST", "/v1/auth/discover",
                   ScriptedResponse::json(200, Json{{"connectionId", kConnection}, {"mode", "sso"}}.dump()));
    }
    // The remembered window belongs to the process and not to the fixture's state, so it would
    // otherwise carry over into the next test.
    ~SignInCommand() override { signin::remember_sign_in_window(std::nullopt); }

    // Runs the command with a browser opener that records addresses, or refuses when opener_works
    // is false. Without an e-mail the mode decides the connection; with one, discovery does.
    // Messages given by key are noted as "key ...", apart from the "notify" entries.
    SignInOutcome run(std::optional<std::string> provider, std::optional<std::string> email = std::nullopt) {
        SignInContext ctx{*state, ui,
                          [this](const std::string& address) -> std::expected<void, std::string> {
                              if (!opener_works) return std::unexpected(std::string("no browser"));
                              opened.push_back(address);
                              return {};
                          },
                          [this](std::string_view key) { ui.seen.push_back("key " + std::string(key)); }};
        return sign_in(ctx, {std::move(provider), std::move(email)});
    }
    // Each begin request sent since the last clear_requests, parsed, so its length also tells how
    // many sign-ins were started.
    std::vector<Json> begin_bodies() const {
        std::vector<Json> out;
        for (const auto& r : service.requests_to("POST", kBegin)) out.push_back(Json::parse(r.body));
        return out;
    }
    // Looks for "notify" entries alone. A message shown by key is not counted, which is why the
    // test of a browser that fails to open compares the seen list instead.
    bool notified() const {
        return std::any_of(ui.seen.begin(), ui.seen.end(), [](const auto& s) { return s.starts_with("notify"); });
    }

    std::vector<std::string> opened;
    bool opener_works = true;
};

TEST_F(SignInCommand, TheModeDecidesTheConnectionAndTheHint) {
    struct Case {
        const char* sign_in;
        const char* provider_kind;
        std::optional<std::string> provider;
        SignInOutcome outcome;
        std::optional<std::string> hint;  // sent in the begin request
    };
    // With "single" the picked provider is dropped and no hint is sent; with "open" the pick
    // travels as the hint, and no pick means no hint. "email-first" without an address asks for
    // one, and a password provider cannot start this way at all.
    const Case cases[] = {
        {"single", "oidc", "google", SignInOutcome::Browser, std::nullopt},
        {"open", "oidc", std::nullopt, SignInOutcome::Browser, std::nullopt},
        {"open", "oidc", "apple", SignInOutcome::Browser, "apple"},
        {"email-first", "oidc", std::nullopt, SignInOutcome::Address, std::nullopt},
        {"single", "password", std::nullopt, SignInOutcome::Failed, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.sign_in) + " " + c.provider_kind + " " + c.provider.value_or("-"));
        service.clear_requests();
        ui.seen.clear();
        opened.clear();
        service.on("GET", "/v1/auth/mode", ScriptedResponse::json(200, mode(c.sign_in, c.provider_kind)));
        EXPECT_EQ(run(c.provider), c.outcome);
        const auto bodies = begin_bodies();
        // Just the Browser outcome sends a begin request and opens a page; Address and Failed both
        // stop before that.
        const bool started = c.outcome == SignInOutcome::Browser;
        ASSERT_EQ(bodies.size(), started ? 1u : 0u);
        EXPECT_EQ(opened.size(), started ? 1u : 0u);
        // The issuer is taken from the mode whatever its kind.
        EXPECT_EQ(state->session->login_host(), "idp.example.com");
        EXPECT_EQ(notified(), c.outcome == SignInOutcome::Failed);
        // A run that stops early tells the pages that the session state changed; a started one
        // leaves that to the callback.
        EXPECT_EQ(ui.saw("app event session-changed"), !started);
        EXPECT_EQ(kept_window().has_value(), started);
        if (!started) {
            // The stopped run has used up the remembered window, so the next case needs it back.
            signin::remember_sign_in_window("home");
            continue;
        }
        EXPECT_EQ(opened[0], "https://idp.example.com/authorize?x=1");
        EXPECT_TRUE(state->session->attempt_waiting());
        EXPECT_EQ(bodies[0]["redirectUri"], std::string("com.velto.dictation://signin/sso-callback/") + kConnection);
        // An absent hint becomes nullopt, which keeps "no hint sent" distinct from a hint with
        // empty text.
        EXPECT_EQ(bodies[0].contains("idpHint") ? std::optional(bodies[0]["idpHint"].get<std::string>()) : std::nullopt,
                  c.hint);
    }
    // The road without an address is remembered as "code", whichever provider was picked; the road
    // with one gives "sso" in the next test.
    EXPECT_EQ(signin::remembered_sign_in_method(), "code");
}

TEST_F(SignInCommand, AWorkAddressFindsItsOrganisationFirst) {
    struct Case {
        const char* email;
        std::optional<ScriptedResponse> discovery;  // none: the default answer
        SignInOutcome outcome;
        bool asked;
    };
    // The first address is trimmed before use. The next three lack a part before or after the @,
    // or have two of them, and are turned down without a request. A 200 that names no connection
    // means no organisation, while a 502 is a real failure and is told to the person.
    const Case cases[] = {
        {"  ann@org.test \t", std::nullopt, SignInOutcome::Browser, true},
        {"@org.test", std::nullopt, SignInOutcome::NoOrganisation, false},
        {"ann@", std::nullopt, SignInOutcome::NoOrganisation, false},
        {"ann@org@test", std::nullopt, SignInOutcome::NoOrganisation, false},
        {"ann@org.test", ScriptedResponse::json(200, R"({"mode":"local"})"), SignInOutcome::NoOrganisation, true},
        // "sign-in is not available right now" counts as no organisation, without a notification.
        {"ann@org.test", ScriptedResponse::json(404, "{}"), SignInOutcome::NoOrganisation, true},
        {"ann@org.test", ScriptedResponse::json(502, "{}"), SignInOutcome::Failed, true},
    };
    // The mode read after the start fails: the sign-in goes on without the issuer.
    service.on("GET", "/v1/auth/mode", ScriptedResponse::json(500, "{}"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.email);
        service.clear_requests();
        ui.seen.clear();
        // A replaced answer stays for the cases after it, so the case that relies on the default
        // answer has to come first.
        if (c.discovery) service.on("POST", "/v1/auth/discover", *c.discovery);
        EXPECT_EQ(run(std::nullopt, std::string(c.email)), c.outcome);
        const auto asked = service.requests_to("POST", "/v1/auth/discover");
        ASSERT_EQ(asked.size(), c.asked ? 1u : 0u);
        if (c.asked) {
            // The same body for every case that asks: for the first one this proves that the
            // spaces and the tab were removed.
            EXPECT_EQ(Json::parse(asked[0].body), (Json{{"email", "ann@org.test"}}));
        }
        EXPECT_EQ(notified(), c.outcome == SignInOutcome::Failed);
        EXPECT_EQ(begin_bodies().size(), c.outcome == SignInOutcome::Browser ? 1u : 0u);
        // Put back for the next case, since a run that did not start has given it up.
        signin::remember_sign_in_window("home");
    }
    // Still "sso" after the failed cases that follow the one success. The host is empty because
    // the mode, the source of the issuer, could not be read.
    EXPECT_EQ(signin::remembered_sign_in_method(), "sso");
    EXPECT_EQ(state->session->login_host(), std::nullopt);

    // The sign-in that completes later is counted with the way it was started.
    const auto saved = state::subsystems();
    // The subsystems are shared by the whole process, so the recorder is swapped in for one call
    // and the saved set is put back before anything is compared.
    auto usage = std::make_shared<RecordedUsage>();
    auto with_usage = saved;
    with_usage.usage = usage;
    state::set_subsystems(with_usage);
    signin::track_sign_in_completed();
    state::set_subsystems(saved);
    EXPECT_EQ(usage->events, (std::vector<Json>{{{"event", "signin_completed"}, {"properties", {{"method", "sso"}}}}}));
}

TEST_F(SignInCommand, ASignOutByChoiceAsksForAFreshLoginUntilItsMarkIsGone) {
    // The mark file on disk is what counts. Each run looks for it again and sets the session's
    // flag to match, so removing the file is enough to end the forced login at the next start.
    const auto mark = state->data_folder / signin::kChosenSignOutMark;
    std::ofstream(mark).put('\n');
    ASSERT_EQ(run(std::nullopt), SignInOutcome::Browser);
    // The road through discovery must carry the request for a fresh login too.
    ASSERT_EQ(run(std::nullopt, "ann@org.test"), SignInOutcome::Browser);
    EXPECT_TRUE(state->session->signed_out_by_choice);
    std::filesystem::remove(mark);
    ASSERT_EQ(run(std::nullopt), SignInOutcome::Browser);
    EXPECT_FALSE(state->session->signed_out_by_choice);
    const auto bodies = begin_bodies();
    ASSERT_EQ(bodies.size(), 3u);
    // The default of false makes a missing field fail here. In the third body the field is absent,
    // not sent as false.
    EXPECT_EQ(bodies[0].value("forceReauth", false), true);
    EXPECT_EQ(bodies[1].value("forceReauth", false), true);
    EXPECT_FALSE(bodies[2].contains("forceReauth"));
}

TEST_F(SignInCommand, OnlyAWebPageIsOpenedAndAFailedOpenLeavesNoAttempt) {
    struct Case {
        std::string address;
        bool opened;
    };
    // Plain http is accepted for the loopback address alone, and other schemes are refused, since
    // opening them could start something other than a browser page.
    const Case cases[] = {
        {"https://idp.example.com/authorize", true},
        {"http://127.0.0.1:8443/authorize", true},
        {"http://idp.example.com/authorize", false},
        {"http://127.0.0.1.example.test:8443/authorize", false},  // a remote name, not the loopback address
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
        {"ms-settings:privacy", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        opened.clear();
        ui.seen.clear();
        // A waiting attempt from an earlier case would make the check on attempt_waiting below say
        // nothing about this one.
        state->session->forget_attempts();
        // The service answers 200 each time, so a refusal comes from looking at the address, after
        // the request was made.
        service.on("POST", kBegin, ScriptedResponse::json(200, begun(c.address)));
        EXPECT_EQ(run(std::nullopt), c.opened ? SignInOutcome::Browser : SignInOutcome::Failed);
        EXPECT_EQ(opened.size(), c.opened ? 1u : 0u);
        EXPECT_EQ(state->session->attempt_waiting(), c.opened);
        signin::remember_sign_in_window("home");
    }
    // The browser cannot be opened: the attempt is forgotten and the person told.
    opener_works = false;
    ui.seen.clear();
    service.on("POST", kBegin, ScriptedResponse::json(200, begun()));
    EXPECT_EQ(run(std::nullopt), SignInOutcome::Failed);
    EXPECT_FALSE(state->session->attempt_waiting());
    EXPECT_EQ(kept_window(), std::nullopt);
    // This message is the sole thing the interface sees: no "notify" entry comes with it.
    EXPECT_EQ(ui.seen, std::vector<std::string>{"key signin.noBrowser"});
}

TEST_F(SignInCommand, AnUnreachableServicePutsTheApplicationOffline) {
    // The space after the word is part of the match, because the reason follows it in the recorded
    // entry.
    const auto offline = [this] {
        return std::any_of(ui.seen.begin(), ui.seen.end(), [](const auto& s) { return s.starts_with("offline "); });
    };
    // A 502 counts as the service being out of reach; a 405 is an answer from a service that is
    // there. Both fail the sign-in, notify the person, refresh the tray menu and give up the
    // remembered window.
    for (const auto& [status, goes_offline] : {std::pair{502, true}, std::pair{405, false}}) {
        SCOPED_TRACE(status);
        ui.seen.clear();
        service.on("GET", "/v1/auth/mode", ScriptedResponse::json(status, "{}"));
        EXPECT_EQ(run(std::nullopt), SignInOutcome::Failed);
        EXPECT_EQ(offline(), goes_offline);
        EXPECT_TRUE(notified());
        EXPECT_TRUE(ui.saw("tray menu"));
        EXPECT_EQ(kept_window(), std::nullopt);
    }
}

}  // namespace
}  // namespace velto::app::signin
