/*
 * Runs the HTTP client against a scripted service and checks how a request ends when it is
 * stopped, runs late or has its body sent elsewhere. Each test registers its responses first, then
 * builds a client and sends to the service's base URL. The delays in the slow replies are longer
 * than the elapsed-time limits, so a request that ended early can be told from one that sat
 * through its reply.
 */
#include "core/net/http.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/base/stop.h"
#include "tests/support/fake_http_service.h"

namespace velto::core::net {
namespace {

using namespace std::chrono_literals;

TEST(GivingUp, AStoppedRequestEndsWithoutItsAnswer) {
    test::FakeHttpService service;
    test::ScriptedResponse slow = test::ScriptedResponse::json(200, "{}");
    slow.delay = 1'500ms;
    service.on("GET", "/slow", slow);
    service.on("GET", "/fast", test::ScriptedResponse::json(200, "{}"));
    const auto client = ClientBuilder().build().value();

    // Given up before it starts: nothing is sent.
    core::base::StopSource before;
    before.request_stop();
    const auto never = client->send(Request("GET", service.base_url() + "/fast").stop_when(before.get_token()));
    ASSERT_FALSE(never);
    EXPECT_EQ(never.error().display(), "the request was given up");
    EXPECT_TRUE(service.requests_to("GET", "/fast").empty());

    // Given up while it waits for the reply: it ends long before the reply would come.
    core::base::StopSource waiting;
    // send blocks this thread, so the stop has to come from another one. That thread holds waiting
    // by reference, which is why waiting is declared first: locals are destroyed in reverse order.
    core::base::StopThread stopper([&] {
        std::this_thread::sleep_for(100ms);
        waiting.request_stop();
    });
    const auto start = std::chrono::steady_clock::now();
    const auto given_up = client->send(Request("GET", service.base_url() + "/slow").stop_when(waiting.get_token()));
    ASSERT_FALSE(given_up);
    EXPECT_EQ(given_up.error().display(), "the request was given up");
    // The stop comes at about 100 ms and the reply at 1,500 ms, so this limit leaves room for a
    // slow machine and still fails if the reply was waited for.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1'400ms);

    // A token never requested changes nothing.
    core::base::StopSource unused;
    const auto answered = client->send(Request("GET", service.base_url() + "/fast").stop_when(unused.get_token()));
    ASSERT_TRUE(answered);
    EXPECT_EQ(answered->status, 200);
}

TEST(HeadAndBody, TheHeadHasItsOwnDeadlineAndTimeOutsAreToldFromTransportErrors) {
    test::FakeHttpService service;
    test::ScriptedResponse slow = test::ScriptedResponse::json(200, "{}");
    slow.delay = 3'000ms;
    service.on("GET", "/slow", slow);
    const auto client = ClientBuilder().build().value();
    auto deadline = std::make_shared<Deadline>();
    deadline->set_after(200ms);
    const auto start = std::chrono::steady_clock::now();
    const auto late = client->send(Request("GET", service.base_url() + "/slow").head_deadline(deadline));
    ASSERT_FALSE(late);
    EXPECT_TRUE(late.error().timed_out);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2'500ms);
    // A deadline that is cleared holds nothing back.
    deadline->clear();
    // The reply still takes 3 s, far beyond the 200 ms set before, so success shows that the old
    // limit no longer counts.
    EXPECT_TRUE(client->send(Request("GET", service.base_url() + "/slow").head_deadline(deadline)));
    // A refused connection is a transport error, not a time-out.
    const auto refused = client->send(Request("GET", "http://127.0.0.1:1/"));
    ASSERT_FALSE(refused);
    EXPECT_FALSE(refused.error().timed_out);
}

TEST(HeadAndBody, TheHeadHookChoosesWhereTheBodyGoes) {
    test::FakeHttpService service;
    test::ScriptedResponse binary{404, R"({"e":1})"};
    binary.content_type = "application/octet-stream";
    service.on("GET", "/a", binary);
    const auto client = ClientBuilder().build().value();
    std::string sunk;
    // Starts empty, so the length check below also fails if the hook was not called.
    std::optional<std::uint64_t> length;
    const auto reply = client->send(Request("GET", service.base_url() + "/a").on_head([&](const Head& head) {
        length = head.exact_length;
        EXPECT_EQ(head.status, 404);
        EXPECT_EQ(head.headers.get("content-type"), "application/octet-stream");
        // The sink runs after the hook has returned, so it writes to a string owned by the test.
        // It appends because a body may come in several pieces.
        return BodyPlan{[&](std::string_view piece) -> std::expected<void, std::string> {
                            sunk += piece;
                            return {};
                        },
                        std::nullopt};
    }));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->body, "");
    EXPECT_EQ(sunk, R"({"e":1})");
    EXPECT_EQ(length, 7u);

    Headers headers;
    headers.add("Content-Length", " 42 ");
    EXPECT_EQ(exact_body_length(headers), 42u);
    // With a content encoding the header counts encoded bytes, not the decoded body, so 42 is no
    // longer an exact length.
    headers.add("Content-Encoding", "gzip");
    EXPECT_EQ(exact_body_length(headers), std::nullopt);
    EXPECT_EQ(exact_body_length(Headers{}), std::nullopt);
}

}  // namespace
}  // namespace velto::core::net
