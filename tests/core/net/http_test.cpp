#include "core/net/http.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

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
    std::stop_source before;
    before.request_stop();
    const auto never = client->send(Request("GET", service.base_url() + "/fast").stop_when(before.get_token()));
    ASSERT_FALSE(never);
    EXPECT_EQ(never.error().display(), "the request was given up");
    EXPECT_TRUE(service.requests_to("GET", "/fast").empty());

    // Given up while it waits for the reply: it ends long before the reply would come.
    std::stop_source waiting;
    std::jthread stopper([&] {
        std::this_thread::sleep_for(100ms);
        waiting.request_stop();
    });
    const auto start = std::chrono::steady_clock::now();
    const auto given_up = client->send(Request("GET", service.base_url() + "/slow").stop_when(waiting.get_token()));
    ASSERT_FALSE(given_up);
    EXPECT_EQ(given_up.error().display(), "the request was given up");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1'400ms);

    // A token never requested changes nothing.
    std::stop_source unused;
    const auto answered = client->send(Request("GET", service.base_url() + "/fast").stop_when(unused.get_token()));
    ASSERT_TRUE(answered);
    EXPECT_EQ(answered->status, 200);
}

}  // namespace
}  // namespace velto::core::net
