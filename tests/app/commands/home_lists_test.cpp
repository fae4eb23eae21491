// The home page's reading commands against a loopback fake of the service and a simulated audio host.
#include "app/commands/home_lists.h"

#include <gtest/gtest.h>

#include "platform/sim/simulated_audio.h"
#include "tests/support/fake_http_service.h"
#include "tests/support/log_capture.h"

namespace velto::app::commands::home_lists_test {
namespace {

using test::ScriptedResponse;
constexpr const char* kAnn = "7c9e6679-7425-40de-944b-e07fc1f90ae7";

class HomeLists : public ::testing::Test {
protected:
    void sign_in() {
        ASSERT_EQ(session.keep_session({"tok-1", {kAnn, "ann@velto.test", "Ann"}}, session::CheckGeneration::No, 0,
                                       std::nullopt),
                  session::KeepOutcome::Kept);
    }
    test::FakeHttpService service;
    core::service::ApiClient api = core::service::ApiClient::make(service.base_url());
    session::Session session{session::Session::Config{.client = core::auth::AuthClient::make(service.base_url())}};
};

TEST_F(HomeLists, AccountLanguagesAnswerOnlyForTheSignedInPerson) {
    EXPECT_EQ(account_languages(session, api, kAnn)->dump(), "[]");
    sign_in();
    EXPECT_EQ(account_languages(session, api, "someone-else").error(), "languages.unread");
    EXPECT_TRUE(service.requests().empty());

    service.on("GET", "/v1/me/preferences",
               std::vector<ScriptedResponse>{
                   ScriptedResponse::json(200, R"({"transcriptionLanguages":["fr","de","pt-BR","fr"],"x":1})"),
                   ScriptedResponse::json(200, R"({"transcriptionLanguages":[]})"),
                   ScriptedResponse::json(200, "{}"),
                   ScriptedResponse::json(500, R"({"error":"boom"})"),
                   ScriptedResponse::json(200, R"({"transcriptionLanguages":"fr"})"),
               });
    // As the service lists them: no cleaning, no limit.
    EXPECT_EQ(account_languages(session, api, kAnn)->dump(), R"(["fr","de","pt-BR","fr"])");
    EXPECT_EQ(account_languages(session, api, kAnn)->dump(), "[]");
    EXPECT_EQ(account_languages(session, api, kAnn)->dump(), "[]");
    EXPECT_EQ(account_languages(session, api, kAnn).error(), "languages.unread");
    EXPECT_EQ(account_languages(session, api, kAnn).error(), "languages.unread");
    const auto sent = service.requests_to("GET", "/v1/me/preferences");
    ASSERT_EQ(sent.size(), 5u);
    EXPECT_EQ(sent[0].header("authorization"), "Bearer tok-1");
}

TEST_F(HomeLists, MeetingWorkspacesSkipEntriesWithoutAnId) {
    EXPECT_EQ(meeting_workspaces(session, api).error(), "signed out");
    sign_in();
    service.on("GET", "/v1/me", ScriptedResponse::json(200, R"({"user":{"id":"x"},"organisations":[
                   {"name":"No id"},{"workspaceId":"w1","name":"Team A"},{"workspaceId":"w2"}]})"));
    EXPECT_EQ(meeting_workspaces(session, api)->dump(),
              R"({"options":[{"id":"w1","name":"Team A"},{"id":"w2","name":""}]})");
}

TEST_F(HomeLists, MeetingWorkspacesThatCannotBeReadAreSaidOnceInTheLog) {
    sign_in();
    service.stop();
    test::LogCapture log;
    EXPECT_EQ(meeting_workspaces(session, api).error(), "workspaces.unread");
    int warnings = 0;
    for (const auto& r : log.records())
        warnings += r.message.starts_with("workspaces for the meeting card: ") &&
                    r.level == core::base::LogLevel::Warn && r.target == "velto_windows_lib::commands";
    EXPECT_EQ(warnings, 1);
}

TEST(HomeListsMicrophones, EachNameOnceInTheHostsOrderAndNothingOnFailure) {
    core::base::Runtime runtime(1, 1);
    auto host = std::make_shared<platform::sim::SimulatedAudioHost>();
    host->add_device({.name = "Headset"});
    host->add_device({.name = "Speakers", .capture = false});
    host->add_device({.name = "USB Mic"});
    host->add_device({.name = "Headset"});
    auto mics = std::make_shared<speech::capture::MicrophoneChoice>(host, core::base::system_clock());
    EXPECT_EQ(list_microphones(runtime, mics).dump(), R"(["Headset","USB Mic"])");
    host->set_list_error("the audio service stopped");
    EXPECT_EQ(list_microphones(runtime, mics).dump(), "[]");
    EXPECT_EQ(list_microphones(runtime, nullptr).dump(), "[]");
}

TEST(HomeListsLiveWords, AlwaysTheSameLine) {
    EXPECT_EQ(live_words().dump(), R"({"line":"notYet","plan":null,"plansPath":null})");
}

}  // namespace
}  // namespace velto::app::commands::home_lists_test
