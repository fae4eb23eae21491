// The recording-notice reads and the meeting-start report against a loopback fake of the service.
#include "app/commands/notice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/support/fake_http_service.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace velto::app::commands::notice_tests {
namespace {

using test::RecordedRequest;
using test::ScriptedResponse;
using Mark = NoticeMark;
using State = NoticeSummary::State;
constexpr const char* kAnn = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
const std::string kNotice = "/v1/me/recording-notice";

class Notice : public ::testing::Test {
protected:
    Notice() {
        state = state::make_app_state(core::service::Environment::Prod, dir.path());
        state->api =
            std::make_shared<const core::service::ApiClient>(core::service::ApiClient::make(service.base_url()));
        // The service reads and the session both point at the same loopback service, so its record
        // holds the requests of either.
        state->session = std::make_shared<session::Session>(
            session::Session::Config{.client = core::auth::AuthClient::make(service.base_url())});
    }
    void sign_in() {
        ASSERT_EQ(state->session->keep_session({"tok-1", {kAnn, "ann@velto.test", "Ann"}}, session::CheckGeneration::No,
                                               0, std::nullopt),
                  session::KeepOutcome::Kept);
    }
    // The workspace header of each notice request, with "" for a request that had none, which is
    // how the personal space is asked. Sorted, because the workspaces may be asked side by side
    // and arrive in any order.
    std::vector<std::string> asked() {
        std::vector<std::string> out;
        for (const auto& r : service.requests_to("GET", kNotice))
            out.push_back(r.header("x-mirt-workspace-id").value_or(""));
        std::ranges::sort(out);
        return out;
    }

    test::FakeHttpService service;
    test::TempDir dir{"velto-notice"};
    std::shared_ptr<state::AppState> state;
    // Declared after the service and the state, so it is destroyed before them. A late workspace's
    // read can still be under way when the summary has been given.
    core::base::Runtime runtime{2, 8};
    test::LogCapture log;
};

TEST_F(Notice, OneWorkspaceReadsItsMark) {
    // Signed out, the answer is Unknown and not NotRequired: a notice that could not be read is
    // never reported as not needed.
    EXPECT_EQ(read_notice("w1", *state), (NoticeAnswer{"w1", Mark::Unknown}));
    EXPECT_EQ(read_notice_workspaces(state, runtime).state, State::Unknown);
    EXPECT_TRUE(service.requests().empty()) << "nobody signed in: no request";
    sign_in();
    struct Case {
        ScriptedResponse reply;
        Mark mark;
    };
    // Only a literal true means Required; false, null and a missing field all mean NotRequired,
    // and other fields are ignored. The repeated field says true both times and still gives
    // Unknown, so the repetition itself makes the reply unreadable. A 503 with a body of "{}" is
    // Unknown as well, although the same body with 200 is NotRequired.
    const std::vector<Case> cases = {
        {ScriptedResponse::json(200, R"({"acknowledgementRequired":true,"other":1})"), Mark::Required},
        {ScriptedResponse::json(200, R"({"acknowledgementRequired":false})"), Mark::NotRequired},
        {ScriptedResponse::json(200, R"({"acknowledgementRequired":null})"), Mark::NotRequired},
        {ScriptedResponse::json(200, "{}"), Mark::NotRequired},
        {ScriptedResponse::json(200, R"({"acknowledgementRequired":true,"acknowledgementRequired":true})"),
         Mark::Unknown},
        {ScriptedResponse::json(503, "{}"), Mark::Unknown},
    };
    for (const auto& c : cases) {
        service.on("GET", kNotice, c.reply);
        EXPECT_EQ(read_notice(std::nullopt, *state).mark, c.mark) << c.reply.body;
    }
    // The log is shared by the whole loop, so this shows that at least one of the Unknown replies
    // was reported, not which one.
    EXPECT_TRUE(log.contains("recording notice not read: "));
    EXPECT_EQ(service.requests_to("GET", kNotice).back().header("authorization"), "Bearer tok-1");

    auto slow = ScriptedResponse::json(200, R"({"acknowledgementRequired":true})");
    // Longer than read_notice waits. The reply would say Required, so the Unknown below can only
    // come from the time limit, which has a log line of its own.
    slow.delay = std::chrono::milliseconds(3500);
    service.on("GET", kNotice, slow);
    EXPECT_EQ(read_notice("w1", *state), (NoticeAnswer{"w1", Mark::Unknown}));
    EXPECT_TRUE(log.contains("recording notice not read in time"));
    // The request did go out with its workspace; only the answer was given up on.
    EXPECT_EQ(service.requests_to("GET", kNotice).back().header("x-mirt-workspace-id"), "w1");
}

TEST_F(Notice, EveryWorkspaceIsAskedOnceAndALateOneDoesNotHoldTheAnswer) {
    sign_in();
    // One character more than the longest id that notice_workspace_id accepts.
    const std::string long_id(129, 'a');
    // Seven entries leave three workspaces to ask: w1, w2 and late_1. The second w1 is a
    // duplicate, "a b" and the long id are not valid ids, and the last entry has no id.
    service.on("GET", "/v1/me",
               ScriptedResponse::json(200, R"({"user":{"id":"x"},"organisations":[{"workspaceId":"w1"},)"
                                           R"({"workspaceId":"w2"},{"workspaceId":"w1"},{"workspaceId":"a b"},)"
                                           R"({"workspaceId":")" +
                                               long_id + R"("},{"workspaceId":"late_1"},{"name":"none"}]})"));
    // The late workspace answers only once the summary is given (or after 10 s): whatever the load
    // of the machine, its answer cannot be part of the summary, and a summary that waited for it
    // would come after the time limit's end by seconds.
    auto summary_given = std::make_shared<std::atomic<bool>>(false);
    // The handler holds its own share of the flag, since it may still be looping on a service
    // thread when the test body has moved on.
    service.on("GET", kNotice, test::Handler([summary_given](const RecordedRequest& r) {
                   const auto ws = r.header("x-mirt-workspace-id");
                   if (ws == "late_1")
                       for (int i = 0; i < 1000 && !summary_given->load(); ++i)
                           std::this_thread::sleep_for(std::chrono::milliseconds(10));
                   // late_1 would answer Required like w1, so its absence from the summary shows
                   // that its reply was left out and not merely read as not needed.
                   return ScriptedResponse::json(
                       200, ws == "w1" || ws == "late_1" ? R"({"acknowledgementRequired":true})" : "{}");
               }));
    const auto started = std::chrono::steady_clock::now();
    const auto summary = read_notice_workspaces(state, runtime);
    // Set before the checks, so the waiting handler is let go whatever they find.
    summary_given->store(true);
    // With one workspace outstanding the whole limit is used up; the answers already in do not end
    // the wait early.
    EXPECT_GE(std::chrono::steady_clock::now() - started, kNoticeLimit);
    EXPECT_LT(std::chrono::steady_clock::now() - started, kNoticeLimit + std::chrono::seconds(3));
    // One Required is enough for the state, even with late_1 unanswered. Only the workspaces that
    // need the notice are listed, so w2 and the personal space are left out.
    EXPECT_EQ(summary, (NoticeSummary{State::Required, {"w1"}}));
    // Four requests: the personal space, and each valid workspace once. late_1 was asked like the
    // others.
    EXPECT_EQ(asked(), (std::vector<std::string>{"", "late_1", "w1", "w2"}));
    EXPECT_TRUE(log.contains("recording notice: not every workspace answered in time"));

    // Without the workspace list only the personal space is asked.
    service.on("GET", "/v1/me", ScriptedResponse::json(500, "{}"));
    service.on("GET", kNotice, ScriptedResponse::json(200, "{}"));
    EXPECT_EQ(read_notice_workspaces(state, runtime), (NoticeSummary{State::NotRequired, {}}));
    EXPECT_TRUE(log.contains("workspaces for the recording notice not read: "));
}

TEST(NoticePieces, WorkspacesToAskAndTheSum) {
    using List = std::vector<std::optional<std::string>>;
    // A named workspace is asked alone, whatever the list holds. With no name given, the personal
    // space comes first, then the list in its order without repeats.
    EXPECT_EQ(notice_workspaces("w9", std::vector<std::string>{"w1"}), (List{"w9"}));
    EXPECT_EQ(notice_workspaces(std::nullopt, std::nullopt), (List{std::nullopt}));
    EXPECT_EQ(notice_workspaces(std::nullopt, std::vector<std::string>{"w1", "w2", "w1"}),
              (List{std::nullopt, "w1", "w2"}));
    // 128 characters is the longest id accepted.
    EXPECT_TRUE(notice_workspace_id(std::string(128, 'Z')));
    EXPECT_TRUE(notice_workspace_id("a-b_9"));
    for (const auto* bad : {"", "a b", "ä", "a/b"}) EXPECT_FALSE(notice_workspace_id(bad)) << bad;
    EXPECT_EQ(notice_still_needed({}), (NoticeSummary{}));
    // Unknown is the sum only when no workspace gave a usable answer. A single NotRequired beside
    // it turns the sum to NotRequired, and any Required outweighs both.
    EXPECT_EQ(notice_still_needed({{"w1", Mark::Unknown}}).state, State::Unknown);
    EXPECT_EQ(notice_still_needed({{std::nullopt, Mark::NotRequired}, {"w1", Mark::Unknown}}).state,
              State::NotRequired);
    // The answers keep their order and are not merged by workspace: the personal space is listed
    // for its Required answer although an earlier one said NotRequired.
    EXPECT_EQ(notice_still_needed(
                  {{"w2", Mark::Required}, {std::nullopt, Mark::NotRequired}, {std::nullopt, Mark::Required}}),
              (NoticeSummary{State::Required, {"w2", std::nullopt}}));
}

TEST_F(Notice, TheStartReportTriesAgainOnlyAfterPassingFailures) {
    const std::string path = "/v1/me/recording-notice/start";
    const auto api = core::service::ApiClient::make(service.base_url());
    // One script of replies and what it must lead to. There is a sleep between two sends, so
    // sleeps has one entry fewer than sends.
    struct Case {
        std::vector<ScriptedResponse> replies;
        std::size_t sends;
        std::vector<std::chrono::milliseconds> sleeps;
        const char* warning;  // the last line, or none
    };
    using std::chrono::milliseconds;
    // 502 and 503 are tried again, after 2 s and then 4 s, up to three sends in all. A 500 ends
    // the report at once with a warning.
    const std::vector<Case> cases = {
        {{ScriptedResponse::json(503, "{}"), ScriptedResponse::json(503, "{}"), ScriptedResponse::json(200, "")},
         3,
         {milliseconds(2000), milliseconds(4000)},
         nullptr},
        {{ScriptedResponse::json(500, "{}")}, 1, {}, "meeting start not reported: "},
        {{ScriptedResponse::json(502, "{}"), ScriptedResponse::json(502, "{}"), ScriptedResponse::json(502, "{}")},
         3,
         {milliseconds(2000), milliseconds(4000)},
         "meeting start not reported: "},
    };
    // The service keeps the requests of all cases, so each case counts only its own: the totals
    // run 3, 4, 7 for 3, 1 and 3 sends.
    std::size_t before = 0;
    for (const auto& c : cases) {
        // A capture for each case, so that its line counts start from zero.
        test::LogCapture lines;
        core::base::ManualClock clock;
        service.on("POST", path, c.replies);
        send_meeting_start_report(api, "tok-1", true, clock);
        const auto sent = service.requests_to("POST", path);
        ASSERT_EQ(sent.size() - before, c.sends);
        before = sent.size();
        EXPECT_EQ(sent.back().body, R"({"acknowledged":true,"surface":"windows"})");
        EXPECT_EQ(clock.sleeps(), c.sleeps);
        std::size_t infos = 0, warnings = 0;
        for (const auto& r : lines.records()) {
            // The two messages differ only after "reported": "(try " marks a failure that will be
            // tried again, ": " the final one. Each match adds 1.
            infos += r.message.starts_with("meeting start not reported (try ");
            warnings += r.message.starts_with("meeting start not reported: ");
        }
        // One try line for each sleep. Three 502 replies give two of them, and the third failure
        // gives the warning instead.
        EXPECT_EQ(infos, c.sleeps.size());
        EXPECT_EQ(warnings, c.warning ? 1u : 0u);
    }
    service.on("POST", path, ScriptedResponse::json(204, ""));
    core::base::ManualClock clock;
    // Without an acknowledgement the body is an empty object, with no surface either.
    send_meeting_start_report(api, "tok-1", false, clock);
    EXPECT_EQ(service.requests_to("POST", path).back().body, "{}");
}

}  // namespace
}  // namespace velto::app::commands::notice_tests
