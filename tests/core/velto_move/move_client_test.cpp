// The move client against the scripted loopback service: every call's method, path, query, headers
// and time-out, the ids that send nothing, and the answers handed back as they came.
#include "core/velto_move/move_client.h"

#include <gtest/gtest.h>

#include "core/velto_move/move_records.h"
#include "tests/support/fake_http_service.h"

namespace velto::test::move_client_test {
namespace {

using namespace core::velto_move;
using namespace std::chrono_literals;

// Held in one place because the expected URLs and bodies below are built from it.
constexpr const char* kClient = "0f8fad5b-d9cb-469f-a165-70867728950e";

class MoveClientTest : public ::testing::Test {
protected:
    // Must stay above client: members are initialised in the order they are declared, and client's
    // initialiser asks the service for its base URL.
    FakeHttpService service;
    // The path and query on the base URL are there on purpose. The URLs expected below keep
    // "/base" with a single slash before "v1" and have lost "q=1".
    MoveClient client = *MoveClient::live(service.base_url() + "/base/?q=1", "tok");
};

TEST_F(MoveClientTest, LongPollsAskAtMostTwentyFiveSecondsAndWaitTenMore) {
    // The 60 s asked for is cut to 25 s in the query, and the time-out is 25 + 10 = 35 s, so the
    // service can use the whole wait before the client gives up. A wait of 0 s still leaves 10 s.
    const auto sixty = client.wait_request_call("r-1", 60s);
    ASSERT_TRUE(sixty);
    EXPECT_EQ(sixty->url, service.base_url() + "/base/v1/velto-move/requests/r-1?wait=25");
    EXPECT_EQ(sixty->timeout, 35s);
    EXPECT_EQ(client.wait_request_call("r-1", 0s)->timeout, 10s);
    EXPECT_EQ(client.inbox_call(kClient, 5s)->url,
              service.base_url() + "/base/v1/velto-move/inbox?clientId=" + kClient + "&wait=5");
    // These two calls don't long-poll, so their time-outs are fixed: 3 s to remove presence, 20 s
    // to report it.
    EXPECT_EQ(client.remove_presence_call(kClient).timeout, 3s);
    EXPECT_EQ(client.report_presence_call("{}").timeout, 20s);

    // Routes are matched on the path alone. The request arrives with "?wait=25", which is recorded
    // apart in query.
    service.on("GET", "/base/v1/velto-move/requests/r-1", ScriptedResponse::json(200, R"({"state":"released"})"));
    const auto answer = client.wait_request("r-1", 60s);
    ASSERT_TRUE(answer);
    // The client hands back status and body unread; telling the state from them is left to
    // parse_request_state.
    EXPECT_EQ(parse_request_state(answer->status, answer->body).kind, MoveRequestState::Kind::Released);
    const auto sent = service.requests_to("GET", "/base/v1/velto-move/requests/r-1");
    // An ASSERT, as sent[0] below would be out of range if nothing had arrived.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].query.at("wait"), "25");
    EXPECT_EQ(sent[0].header("authorization"), "Bearer tok");
    EXPECT_EQ(sent[0].header("accept"), "application/json");
    EXPECT_FALSE(sent[0].has_header("content-type"));
    EXPECT_EQ(sent[0].header("user-agent"), "velto-windows/0.1.0 recorder-test");
}

TEST_F(MoveClientTest, IdsOutOfFormSendNothing) {
    const std::string longest(128, 'r');
    // A 200 for whatever is sent means an empty result below can't come from an unscripted route.
    service.otherwise([](const RecordedRequest&) { return ScriptedResponse::json(200, "{}"); });
    // 128 characters is the longest id that still goes out; the loop starts with 129.
    EXPECT_TRUE(client.wait_request(longest, 0s));
    // Drops the request just made, or the check for an empty log at the end would fail.
    service.clear_requests();
    for (const std::string& id : {std::string(129, 'r'), std::string(), std::string("a.b"), std::string("a/b"),
                                  std::string("a%2f"), std::string("a b"), std::string("a\r\nb")}) {
        EXPECT_FALSE(client.wait_request(id, 0s)) << id;
        EXPECT_FALSE(client.inbox(id, 0s)) << id;
        EXPECT_FALSE(client.answer_request(id, kClient)) << id;
        // The id is tried as the device, which goes in the path, and then as the workspace, which
        // goes in a header. Either one out of form stops the call.
        EXPECT_FALSE(client.put_status(id, std::nullopt, "{}")) << id;
        EXPECT_FALSE(client.put_status("dev-1", id, "{}")) << id;
        // Its result isn't looked at here, so the empty request log is what shows that nothing
        // went out.
        client.cancel_request(id);
    }
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(MoveClientTest, TheCallsCarryTheirBodiesAndHeaders) {
    // An error status with an HTML body still counts as an answer. The client gives an empty
    // result when no answer came, not when the answer was bad.
    service.otherwise([](const RecordedRequest&) { return ScriptedResponse{500, "<html>oops</html>", "text/html"}; });
    const auto failed = client.report_presence(*presence_body(kClient, "PC", std::vector{presence_entry("d1")}));
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->status, 500);
    EXPECT_EQ(failed->body, "<html>oops</html>");

    EXPECT_TRUE(client.put_status("dev-1", "ws-1", status_report_body(true, {})));
    EXPECT_TRUE(client.put_status("dev-1", std::nullopt, status_report_body(false, {})));
    EXPECT_TRUE(client.answer_request("r-1", kClient));
    EXPECT_TRUE(client.list_devices());
    client.cancel_request("r-1");
    // Requests are listed as they arrived, so put[0] is the call with a workspace and put[1] the
    // one without, which must leave the header out.
    const auto put = service.requests_to("PUT", "/base/v1/devices/dev-1/status");
    ASSERT_EQ(put.size(), 2u);
    EXPECT_EQ(put[0].header("x-mirt-workspace-id"), "ws-1");
    EXPECT_EQ(put[0].header("content-type"), "application/json");
    EXPECT_EQ(put[0].body, R"({"connected":true})");
    EXPECT_FALSE(put[1].has_header("x-mirt-workspace-id"));
    EXPECT_EQ(service.requests_to("POST", "/base/v1/velto-move/requests/r-1/answer").at(0).body,
              std::string(R"({"answer":"released","clientId":")") + kClient + "\"}");
    // The lookup goes by path, while target also holds the query.
    EXPECT_EQ(service.requests_to("GET", "/base/v1/me/devices").at(0).target, "/base/v1/me/devices?across=1");
    EXPECT_EQ(service.requests_to("DELETE", "/base/v1/velto-move/requests/r-1").size(), 1u);

    // Under the test set-up the developer identity goes instead of the bearer token.
    const auto dev = *MoveClient::make(service.base_url(), core::net::DeveloperAuth{"dev@velto.test", "s"});
    EXPECT_TRUE(dev.list_devices());
    // This client was made without "/base", so its request is the first under "/v1/me/devices" and
    // doesn't mix with the earlier one under "/base".
    const auto last = service.requests_to("GET", "/v1/me/devices").at(0);
    EXPECT_EQ(last.header("x-mirt-dev-user"), "dev@velto.test");
    EXPECT_EQ(last.header("x-mirt-dev-session"), "s");
    EXPECT_FALSE(last.has_header("authorization"));

    EXPECT_FALSE(MoveClient::live("http://example.test", "tok"));
    // The address is the one the fixture's client accepted, so here the empty token alone decides.
    EXPECT_FALSE(MoveClient::live(service.base_url(), ""));
}

TEST_F(MoveClientTest, AServiceThatNeverAnswersGivesNoAnswerAfterTheTimeOut) {
    ScriptedResponse late = ScriptedResponse::json(200, "{}");
    // Longer than the 3 s time-out of remove_presence, so the client must give up first.
    late.delay = 5s;
    service.on("DELETE", "/base/v1/velto-move/presence", late);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(client.remove_presence(kClient));
    const auto took = std::chrono::steady_clock::now() - started;
    // The lower bound shows that the client waited for its time-out instead of failing at once;
    // the upper one lies below the 5 s delay, so it can't have waited for the answer.
    EXPECT_GE(took, 2900ms);
    EXPECT_LT(took, 4500ms);
}

}  // namespace
}  // namespace velto::test::move_client_test
