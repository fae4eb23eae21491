// grant_consent and consent_active against a loopback fake of the service.
#include "app/commands/consent.h"

#include <gtest/gtest.h>

#include <mutex>

#include "app/commands/command_sides.h"
#include "app/meeting/finishing_ops.h"
#include "core/meeting/consent_confirmation.h"
#include "tests/support/fake_app.h"
#include "tests/support/fake_http_service.h"
#include "tests/support/temp_dir.h"

namespace velto::app::commands::consent_tests {
namespace {

using test::ScriptedResponse;
constexpr const char* kAnn = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
const std::string kPath = "/v1/me/processing-consent";

struct CountingOutside final : CommandSides {
    std::atomic<int> retries{0};
    void retry_held_dictations(platform::App&, const std::string&, const std::string&) override { ++retries; }
};

// The uploads an Agree starts: a pass with the person's retry confirmation.
struct CountingPasses final : meeting::FinishingOps {
    std::mutex mu;
    std::vector<std::string> passes;
    void upload_pending(state::AppState&, meeting::PassOrigin origin,
                        core::meeting::RetryConfirmation* retry) override {
        std::lock_guard lk(mu);
        passes.push_back(std::string(origin == meeting::PassOrigin::Retry ? "retry " : "other ") +
                         (retry ? retry->owner_id + " " + retry->language_code : "-"));
    }
    std::size_t count() {
        std::lock_guard lk(mu);
        return passes.size();
    }
};

class GrantConsent : public ::testing::Test {
protected:
    GrantConsent() {
        state = state::make_app_state(core::service::Environment::Prod, dir.path());
        state->api =
            std::make_shared<const core::service::ApiClient>(core::service::ApiClient::make(service.base_url()));
        state->session = std::make_shared<session::Session>(
            session::Session::Config{.client = core::auth::AuthClient::make(service.base_url())});
        set_command_sides(outside);
        meeting::set_finishing_ops(passes);
    }
    ~GrantConsent() override {
        set_command_sides(nullptr);
        meeting::set_finishing_ops(nullptr);
    }
    void sign_in() {
        ASSERT_EQ(state->session->keep_session({"tok-1", {kAnn, "ann@velto.test", "Ann"}}, session::CheckGeneration::No,
                                               0, std::nullopt),
                  session::KeepOutcome::Kept);
    }
    template <class F>
    static bool eventually(F f) {
        for (int i = 0; i < 500; ++i) {
            if (f()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    test::FakeHttpService service;
    test::TempDir dir{"velto-consent"};
    test::FakeApp app;
    std::shared_ptr<CountingOutside> outside = std::make_shared<CountingOutside>();
    std::shared_ptr<CountingPasses> passes = std::make_shared<CountingPasses>();
    std::shared_ptr<state::AppState> state;
};

TEST_F(GrantConsent, NobodySignedInMakesNoRequest) {
    EXPECT_EQ(grant_consent(app, state).error(), "not signed in");
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(GrantConsent, AnAcceptedGrantRetriesWhatWaited) {
    sign_in();
    service.on("POST", kPath,
               std::vector<ScriptedResponse>{ScriptedResponse::json(200, "{}"),
                                             ScriptedResponse::json(200, R"({"processingConsent":null,"x":1})")});
    ASSERT_TRUE(grant_consent(app, state));
    ASSERT_TRUE(grant_consent(app, state));
    const auto sent = service.requests_to("POST", kPath);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].body,
              R"({"confirmationSource":"desktop_onboarding","confirmed":true,"jurisdictionContext":"app",)"
              R"("languageCode":"en","reconfirmAfterWithdrawal":true})");
    EXPECT_EQ(sent[0].header("authorization"), "Bearer tok-1");
    EXPECT_TRUE(eventually([&] { return outside->retries == 2 && passes->count() == 2; }));
    EXPECT_EQ(passes->passes[0], std::string("retry ") + kAnn + " en");
}

TEST_F(GrantConsent, AnswersOfTheWrongFormAndRefusalsFail) {
    sign_in();
    struct Case {
        ScriptedResponse reply;
        std::string starts;
    };
    const std::vector<Case> cases = {
        {ScriptedResponse::json(200, ""), "Decode"},
        {ScriptedResponse::json(200, R"({"consentEventId":"a","consentEventId":"b"})"), "Decode"},
        {ScriptedResponse::json(200, R"({"status":5})"), "Decode"},
        {ScriptedResponse::json(403, R"({"error":{"code":"forbidden"}})"), "Http"},
    };
    for (const auto& c : cases) {
        service.on("POST", kPath, c.reply);
        auto r = grant_consent(app, state);
        ASSERT_FALSE(r) << c.reply.body;
        EXPECT_TRUE(r.error().starts_with(c.starts)) << r.error();
    }
    EXPECT_TRUE(service.requests_to("GET", "/v1/me").empty()) << "no session check for these";
    EXPECT_EQ(outside->retries, 0);

    // A refused session fails and starts the session check.
    service.on("POST", kPath, ScriptedResponse::json(401, "{}"));
    service.on("GET", "/v1/me", ScriptedResponse::json(401, "{}"));
    EXPECT_EQ(grant_consent(app, state).error(), "Unauthorized");
    EXPECT_TRUE(eventually([&] { return !service.requests_to("GET", "/v1/me").empty(); }));
}

using ConsentActive = GrantConsent;

TEST_F(ConsentActive, AnswersTheStateAndRetriesHeldDictationsWhenTheyMayGo) {
    EXPECT_EQ(consent_active(app, state), std::nullopt);
    EXPECT_TRUE(service.requests().empty()) << "nobody signed in: no request";
    sign_in();
    struct Case {
        ScriptedResponse reply;
        core::settings::SpeechMode mode;
        std::optional<std::string> answer;
        int retries;  // the passes started by this call
    };
    using Mode = core::settings::SpeechMode;
    const std::vector<Case> cases = {
        {ScriptedResponse::json(200, R"({"state":"active"})"), Mode::Server, "active", 1},
        {ScriptedResponse::json(200, R"({"state":"not_granted"})"), Mode::Server, "not_granted", 0},
        {ScriptedResponse::json(200, R"({"state":"not_granted","lastWithdrawalAt":"2026-01-02T03:04:05Z"})"),
         Mode::Server, "off", 0},
        {ScriptedResponse::json(200, R"({"state":"Active"})"), Mode::Server, "off", 0},
        {ScriptedResponse::json(500, "{}"), Mode::Server, std::nullopt, 0},
        {ScriptedResponse::json(200, R"({"state":"withdrawn"})"), Mode::Local, "off", 1},
        {ScriptedResponse::json(500, "{}"), Mode::Local, std::nullopt, 1},
    };
    int started = 0;
    for (const auto& c : cases) {
        service.on("GET", kPath, c.reply);
        {
            std::lock_guard lk(state->settings->lock);
            state->settings->record.speechMode = c.mode;
        }
        EXPECT_EQ(consent_active(app, state), c.answer) << c.reply.body;
        started += c.retries;
        EXPECT_TRUE(eventually([&] { return outside->retries == started; })) << c.reply.body;
    }
    EXPECT_EQ(service.requests_to("GET", kPath).back().header("authorization"), "Bearer tok-1");
    EXPECT_TRUE(service.requests_to("GET", "/v1/me").empty()) << "no session check for these";

    // A refused session answers null and starts the session check.
    service.on("GET", kPath, ScriptedResponse::json(401, "{}"));
    service.on("GET", "/v1/me", ScriptedResponse::json(401, "{}"));
    EXPECT_EQ(consent_active(app, state), std::nullopt);
    EXPECT_TRUE(eventually([&] { return !service.requests_to("GET", "/v1/me").empty(); }));
}

using WithdrawConsent = GrantConsent;

TEST_F(WithdrawConsent, AnswersWhetherTheConsentStaysActiveAndTellsTheHomeOnce) {
    EXPECT_EQ(withdraw_consent(app, state).error(), "not signed in");
    EXPECT_TRUE(service.requests().empty());
    sign_in();
    ASSERT_TRUE(app.create_window({.label = "home", .url = "about:blank"}));
    const std::string withdraw = kPath + "/withdraw";
    const auto told = [&] { return std::ranges::count(app.emitted, std::string("home:pending-changed")); };

    service.on("POST", withdraw, ScriptedResponse::json(200, R"({"state":"active","canWithdraw":true})"));
    EXPECT_EQ(withdraw_consent(app, state), true) << "the withdrawal did not take effect";
    EXPECT_EQ(told(), 1);
    service.on("POST", withdraw, ScriptedResponse::json(200, R"({"state":"withdrawn"})"));
    EXPECT_EQ(withdraw_consent(app, state), false);
    EXPECT_EQ(told(), 2);
    const auto sent = service.requests_to("POST", withdraw);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].body, R"({"confirmed":true})");
    EXPECT_EQ(sent[0].header("authorization"), "Bearer tok-1");

    // Failures answer the error's debugging form and tell nobody; a refused session is checked.
    service.on("POST", withdraw, ScriptedResponse::json(500, R"({"error":{"code":"boom"}})"));
    auto failed = withdraw_consent(app, state);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().starts_with("Http")) << failed.error();
    EXPECT_TRUE(service.requests_to("GET", "/v1/me").empty());
    service.on("POST", withdraw, ScriptedResponse::json(401, "{}"));
    service.on("GET", "/v1/me", ScriptedResponse::json(401, "{}"));
    EXPECT_EQ(withdraw_consent(app, state).error(), "Unauthorized");
    EXPECT_TRUE(eventually([&] { return !service.requests_to("GET", "/v1/me").empty(); }));
    EXPECT_EQ(told(), 2);
}

}  // namespace
}  // namespace velto::app::commands::consent_tests
