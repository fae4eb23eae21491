#include "app/onboarding/onboarding.h"

#include <gtest/gtest.h>

#include "core/base/log.h"
#include "core/meeting/language.h"
#include "tests/support/fake_http_service.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace velto::app::onboarding {
namespace {

using session::CheckGeneration;
using session::Session;
using test::FakeHttpService;
using test::ScriptedResponse;

class OnboardingTest : public ::testing::Test {
protected:
    void SetUp() override {
        sign_in();
        settings.path = dir / "settings.json";
    }
    void sign_in() {
        session.keep_session({"tok", {"acct-1", std::nullopt, std::nullopt}}, CheckGeneration::No, 0, std::nullopt);
    }
    SetupContext ctx() { return {session, api, settings}; }

    test::TempDir dir;
    FakeHttpService service;
    core::service::ApiClient api = core::service::ApiClient::make(service.base_url());
    Session session{{.client = core::auth::AuthClient::make(service.base_url())}};
    core::settings::SharedSettings settings;
};

TEST_F(OnboardingTest, ProfileAnswers) {
    service.on("GET", "/v1/me/profile", ScriptedResponse::json(200, "{}"));
    EXPECT_EQ(onboarding_profile(ctx()).dump(),
              R"({"role":null,"workType":null,"industry":null,"seniority":null,"useCases":[]})");
    service.on("GET", "/v1/me/profile", ScriptedResponse::json(200, R"({"profile":{"role":"dev","useCases":["a"]}})"));
    EXPECT_EQ(onboarding_profile(ctx())["role"], "dev");

    velto::test::LogCapture capture;
    for (auto reply : {ScriptedResponse::json(500, "{}"), ScriptedResponse::json(200, "nope")}) {
        service.on("GET", "/v1/me/profile", reply);
        EXPECT_TRUE(onboarding_profile(ctx()).is_null());
    }
    EXPECT_TRUE(capture.contains("setup: the profile could not be read: HTTP 500"));
    EXPECT_TRUE(capture.contains("setup: the profile could not be read: unexpected response: Syntax error"));

    service.clear_requests();
    session.end_locally();
    EXPECT_TRUE(onboarding_profile(ctx()).is_null());
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(OnboardingTest, SaveOneAnswer) {
    service.on("PATCH", "/v1/me/profile", ScriptedResponse::json(200, "{}"));
    EXPECT_TRUE(save_onboarding_answer(ctx(), "acct-1", "role", {" dev "}));
    EXPECT_EQ(service.requests_to("PATCH", "/v1/me/profile").at(0).body, R"({"role":"dev"})");
    EXPECT_EQ(service.requests_to("PATCH", "/v1/me/profile").at(0).header("authorization"), "Bearer tok");

    service.clear_requests();
    EXPECT_EQ(save_onboarding_answer(ctx(), "acct-2", "role", {"dev"}).error(), "error.signInFirst");
    velto::test::LogCapture capture;
    EXPECT_EQ(save_onboarding_answer(ctx(), "acct-1", "Role", {"dev"}).error(), "setup.saveFailed");
    EXPECT_EQ(save_onboarding_answer(ctx(), "acct-1", "role", {"a", "b"}).error(), "setup.saveFailed");
    EXPECT_TRUE(service.requests().empty());
    EXPECT_TRUE(capture.contains("setup: an answer was not saved: unexpected response: not an answer setup asks for"));

    service.on("PATCH", "/v1/me/profile", ScriptedResponse::json(403, "<html>"));
    EXPECT_EQ(save_onboarding_answer(ctx(), "acct-1", "role", {"dev"}).error(), "setup.saveFailed");
}

TEST_F(OnboardingTest, SaveLanguagesKeepsTheMeetingLanguage) {
    service.on("PATCH", "/v1/me/preferences", ScriptedResponse::json(200, "{}"));
    ASSERT_TRUE(save_account_languages(ctx(), {"en-us", "de"}, "acct-1"));
    EXPECT_EQ(service.requests_to("PATCH", "/v1/me/preferences").at(0).body, R"({"transcriptionLanguages":["de"]})");
    EXPECT_EQ(settings.record.meetingLanguage, "en-US");
    EXPECT_EQ(settings.record.meetingLanguageFor, "acct-1");
    const auto file = nlohmann::json::parse(test::read_text(settings.path));
    EXPECT_EQ(file["meetingLanguage"], "en-US");
    EXPECT_EQ(file["meetingLanguageFor"], "acct-1");

    // An empty list is still sent and clears the meeting language for the owner.
    ASSERT_TRUE(save_account_languages(ctx(), {}, "acct-1"));
    EXPECT_EQ(service.requests_to("PATCH", "/v1/me/preferences").at(1).body, R"({"transcriptionLanguages":[]})");
    EXPECT_EQ(settings.record.meetingLanguage, std::nullopt);
    EXPECT_EQ(settings.record.meetingLanguageFor, "acct-1");
}

TEST_F(OnboardingTest, LanguagesAreNotKeptOnFailureOrForSomeoneElse) {
    settings.record.meetingLanguage = "fr";
    settings.record.meetingLanguageFor = "acct-1";
    for (auto reply : {ScriptedResponse::json(500, "{}"), ScriptedResponse::json(200, "not json")}) {
        service.on("PATCH", "/v1/me/preferences", reply);
        EXPECT_EQ(save_account_languages(ctx(), {"de"}, "acct-1").error(), "setup.saveFailed");
    }
    EXPECT_EQ(settings.record.meetingLanguage, "fr");
    EXPECT_FALSE(std::filesystem::exists(settings.path));

    service.clear_requests();
    velto::test::LogCapture capture;
    EXPECT_EQ(save_account_languages(ctx(), {"de"}, "acct-2").error(), "setup.saveFailed");
    EXPECT_TRUE(capture.contains("setup: my languages were not saved: another person is signed in now"));
    EXPECT_TRUE(service.requests().empty());

    session.end_locally();
    EXPECT_EQ(save_account_languages(ctx(), {"de"}, "acct-1").error(), "error.signInFirst");

    // Signed out after the service took the languages: the answer is still a success, nothing kept.
    sign_in();
    service.on("PATCH", "/v1/me/preferences", [&](const test::RecordedRequest&) {
        session.end_locally();
        return ScriptedResponse::json(200, "{}");
    });
    EXPECT_TRUE(save_account_languages(ctx(), {"de"}, "acct-1"));
    EXPECT_EQ(settings.record.meetingLanguage, "fr");
}

TEST(MeetingLanguage, PickAndKeep) {
    using V = std::vector<std::string>;
    EXPECT_EQ(core::meeting::pick_language(V{"x", "en-us"}), "en-US");
    EXPECT_EQ(core::meeting::pick_language(V{"zh-hant"}), "zh-Hant");
    EXPECT_EQ(core::meeting::pick_language(V{" EN "}), "en");
    EXPECT_EQ(core::meeting::pick_language(V{"yue-HKG"}), "yue-hkg");
    EXPECT_EQ(core::meeting::pick_language(V{"en-", "e1", "english", "en-abcde"}), std::nullopt);
    EXPECT_EQ(core::meeting::pick_language(std::nullopt, std::string("de")), "de");
    EXPECT_EQ(core::meeting::pick_language(V{}, std::string("de")), std::nullopt);

    core::settings::Settings s;
    EXPECT_FALSE(core::meeting::keep_language_for(s, std::nullopt, "a", std::string("en")));
    EXPECT_FALSE(core::meeting::keep_language_for(s, std::string("b"), "a", std::string("en")));
    EXPECT_TRUE(core::meeting::keep_language_for(s, std::string("a"), "a", std::string("en")));
    EXPECT_EQ(s.meetingLanguage, "en");
    EXPECT_EQ(s.meetingLanguageFor, "a");
}

}  // namespace
}  // namespace velto::app::onboarding
