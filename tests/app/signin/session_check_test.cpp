#include "app/signin/session_check.h"

#include <gtest/gtest.h>

#include "app/signin/upkeep.h"
#include "tests/app/signin/signin_fixture.h"
#include "tests/support/log_capture.h"

namespace velto::app::signin {
namespace {

using namespace test_support;

class SessionCheckTest : public SignInFlowTest {};

TEST_F(SessionCheckTest, ARefusedTokenIsCheckedOnlyWhileItIsCurrent) {
    // Nobody signed in, or another token: no request at all.
    session_check_task(*state, "old", ui);
    EXPECT_EQ(check_current_session(*state, ui), CheckAnswer(true));
    sign_in_directly();
    session_check_task(*state, "old", ui);
    EXPECT_TRUE(service.requests_to("GET", "/v1/me").empty());

    // The current token, refused by the server: the session ends and the expired notice shows.
    service.on("GET", "/v1/me", ScriptedResponse::json(401, R"({"error":"oidc_session_invalid"})"));
    session_check_task(*state, "tok", ui);
    EXPECT_FALSE(state->session->is_signed_in());
    EXPECT_TRUE(ui.saw("close web"));
    EXPECT_TRUE(ui.saw("queue deleted"));
    EXPECT_EQ(ui.seen.back(), "expired");
}

TEST_F(SessionCheckTest, AnEndedSessionShowsNoNoticeWhileAMeetingRecords) {
    state->meeting.with(
        [](auto& m) { m = std::make_shared<state::RunningMeeting>(state::RunningMeeting{.id = "m1"}); });
    sign_in_directly();
    service.on("GET", "/v1/me", ScriptedResponse::json(401, R"({"error":"oidc_session_invalid"})"));
    EXPECT_EQ(check_current_session(*state, ui), CheckAnswer(false));
    EXPECT_TRUE(ui.saw("event session-changed"));
    EXPECT_FALSE(ui.saw("expired"));
}

TEST_F(SessionCheckTest, SettlingAnswersSignedInSignedOutOrNoAnswer) {
    velto::test::LogCapture logs;
    EXPECT_EQ(settle_session(*state, ui), SettleAnswer::SignedIn);  // nobody: no request, online
    EXPECT_EQ(ui.seen, std::vector<std::string>{"online"});
    sign_in_directly();

    service.on("GET", "/v1/me", ScriptedResponse::json(503, "{}"));
    ui.seen.clear();
    EXPECT_EQ(settle_session(*state, ui), SettleAnswer::NoAnswer);
    EXPECT_TRUE(logs.contains("session check: no answer: "));
    ASSERT_EQ(ui.seen.size(), 1u);
    EXPECT_EQ(ui.seen[0].rfind("offline ", 0), 0u);
    EXPECT_TRUE(state->session->is_signed_in());

    // A deletion mark that appears with the check: one "pending-changed" and one tray refresh.
    service.on("GET", "/v1/me", ScriptedResponse::json(401, R"({"error":"account_deletion_in_progress"})"));
    ui.seen.clear();
    EXPECT_EQ(settle_session(*state, ui), SettleAnswer::SignedIn);
    EXPECT_EQ(ui.seen, (std::vector<std::string>{"online", "event pending-changed", "tray"}));

    // Ended: the focus shows home unless a web window is still up.
    service.on("GET", "/v1/me", ScriptedResponse::json(401, R"({"error":"oidc_session_invalid"})"));
    ui.seen.clear();
    settle_session_on_focus(*state, ui);
    EXPECT_EQ(ui.seen.back(), "home");
}

TEST_F(SessionCheckTest, TheCheckAtStartKeepsTheSessionWithoutNetwork) {
    velto::test::LogCapture logs;
    sign_in_directly();
    service.on("GET", "/v1/me", ScriptedResponse::json(503, "{}"));
    check_session_at_start(*state, ui);
    EXPECT_TRUE(logs.contains("session check: "));
    EXPECT_TRUE(ui.seen.empty());
    EXPECT_TRUE(state->session->is_signed_in());

    service.on("GET", "/v1/me", ScriptedResponse::json(401, R"({"error":"oidc_session_invalid"})"));
    check_session_at_start(*state, ui);
    EXPECT_FALSE(state->session->is_signed_in());
    EXPECT_EQ(ui.seen[ui.seen.size() - 2], "error_shown signin.expired");
    EXPECT_EQ(ui.seen.back(), "expired");
}

TEST_F(SessionCheckTest, ThisPcsSignInIsNamedOnlyOnceNothingIsOwed) {
    service.on("GET", "/v1/me/sessions", ScriptedResponse::json(200, "[]"));
    state->api = std::make_shared<const core::service::ApiClient>(core::service::ApiClient::make(service.base_url()));
    name_this_pc_sign_in(*state);  // nobody signed in
    sign_in_directly();
    ASSERT_TRUE(state->session->mark_email_code_owed("tok"));
    name_this_pc_sign_in(*state);
    EXPECT_TRUE(service.requests_to("GET", "/v1/me/sessions").empty());
    state->session->clear_email_code_owed("tok");
    name_this_pc_sign_in(*state);
    const auto asked = service.requests_to("GET", "/v1/me/sessions");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].header("authorization"), "Bearer tok");
}

TEST_F(SessionCheckTest, TheUpkeepChecksAfterAGapAndRetriesWhileTheListExists) {
    const auto t0 = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(clock.system_now().time_since_epoch()).count());
    auto times = UpkeepTimes::starting_at(t0);
    int retries = 0;
    const auto retry = [&] { ++retries; };
    sign_in_directly();
    service.on("GET", "/v1/me", ScriptedResponse::json(200, kMe));

    // First tick: no check (the last check is the start), no list file: no retry, looked for again.
    upkeep_tick(*state, times, t0, ui, retry);
    EXPECT_TRUE(service.requests_to("GET", "/v1/me").empty());
    EXPECT_EQ(retries, 0);
    EXPECT_EQ(times.last_retry, 0u);

    // A gap of 5 minutes (a sleep): checked at once.
    upkeep_tick(*state, times, t0 + 300'000, ui, retry);
    EXPECT_EQ(service.requests_to("GET", "/v1/me").size(), 1u);
    // The check confirmed the session just now: the 10-minute check is held off for 2 hours.
    for (std::uint64_t t = 360'000; t <= 960'000; t += 60'000) upkeep_tick(*state, times, t0 + t, ui, retry);
    EXPECT_EQ(service.requests_to("GET", "/v1/me").size(), 1u);

    // A list that is a folder is never retried; a file is, then not again for 10 minutes.
    fs::create_directory(dir.path() / session::kRevokeListFile);
    upkeep_tick(*state, times, t0 + 1'020'000, ui, retry);
    EXPECT_EQ(retries, 0);
    fs::remove(dir.path() / session::kRevokeListFile);
    std::ofstream(dir.path() / session::kRevokeListFile).close();
    upkeep_tick(*state, times, t0 + 1'080'000, ui, retry);
    upkeep_tick(*state, times, t0 + 1'140'000, ui, retry);
    EXPECT_EQ(retries, 1);
    for (std::uint64_t t = 1'200'000; t <= 1'680'000; t += 60'000) upkeep_tick(*state, times, t0 + t, ui, retry);
    EXPECT_EQ(retries, 2);
    // Without a confirmation the 10-minute check is due again.
    state->session->set_last_confirmation(std::nullopt);
    upkeep_tick(*state, times, t0 + 1'740'000, ui, retry);
    EXPECT_EQ(service.requests_to("GET", "/v1/me").size(), 2u);
}

}  // namespace
}  // namespace velto::app::signin
