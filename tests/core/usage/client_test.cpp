/*
 * Runs UsageClient against a local FakeHttpService and follows events on their way: record puts
 * them in the queue, send_queued posts them in batches, and the answer decides whether a batch
 * leaves the queue or stays. sent_batches reads back what the service received, so the tests can
 * compare event ids, in order, at both ends. The last two tests run a pass on a second thread and
 * let a second pass, a clear or a stop request meet it halfway.
 */
#include "core/usage/client.h"

#include <gtest/gtest.h>

#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "core/base/stop.h"
#include "tests/support/fake_http_service.h"
#include "tests/support/log_capture.h"

namespace velto::core::usage {
namespace {

using test::FakeHttpService;
using test::ScriptedResponse;
using namespace std::chrono_literals;

const std::string kEvents = "/v1/events";

class UsageClientTest : public ::testing::Test {
protected:
    // Queues n events; their ids in order.
    std::vector<std::string> queue(UsageClient& c, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i)
            EXPECT_TRUE(std::holds_alternative<Recorded>(
                c.record("screen_viewed", {{"screen", "tray"}}, "2025-01-31T09:05:07.250Z", Enabled::Yes)));
        // These are the ids of the whole queue, so events left from before would be among them.
        return ids(c.queued());
    }
    static std::vector<std::string> ids(const std::vector<UsageEvent>& events) {
        std::vector<std::string> out;
        for (const auto& e : events) out.push_back(e.event_id);
        return out;
    }
    // The ids of the events each request carried.
    std::vector<std::vector<std::string>> sent_batches() const {
        std::vector<std::vector<std::string>> out;
        // A request counts whatever answer it got: a batch that was kept shows up here, and once
        // more when it is sent again.
        for (const auto& r : service.requests_to("POST", kEvents)) {
            out.emplace_back();
            const auto body = nlohmann::json::parse(r.body);
            for (const auto& e : body["events"]) out.back().push_back(e["event_id"]);
        }
        return out;
    }

    // Has to be declared before client, whose initialiser asks it for base_url(); it is then also
    // destroyed after client.
    FakeHttpService service;
    // The path and the query are there to be dropped: events_address() is expected to be
    // base_url() plus kEvents.
    UsageClient client{service.base_url() + "/api/base?x=1", "1.0.4"};
};

TEST_F(UsageClientTest, SendsTheQueueInBatchesOf200WithTheBearerTokenOnly) {
    // The answer says 200 for the last batch of 50 too, and the queue still ends empty.
    service.on("POST", kEvents, ScriptedResponse::json(200, R"({"accepted":200})"));
    const auto queued = queue(client, 450);
    client.send_queued("tok");
    const auto batches = sent_batches();
    ASSERT_EQ(batches.size(), 3u);
    EXPECT_EQ(batches[0].size(), 200u);
    EXPECT_EQ(batches[1].size(), 200u);
    EXPECT_EQ(batches[2].size(), 50u);
    EXPECT_EQ(batches[0].front(), queued.front());
    EXPECT_EQ(batches[2].back(), queued.back());
    EXPECT_EQ(client.queued_count(), 0u);

    const auto r = service.requests_to("POST", kEvents).front();
    EXPECT_EQ(client.events_address(), service.base_url() + kEvents);
    EXPECT_EQ(r.header("authorization"), "Bearer tok");
    EXPECT_EQ(r.header("content-type"), "application/json");
    EXPECT_EQ(r.header("user-agent"), "velto-windows/1.0.4");
    for (const auto& [name, value] : r.headers) EXPECT_FALSE(name.starts_with("x-")) << name;
    EXPECT_EQ(nlohmann::json::parse(r.body).size(), 1u);  // {"events":[...]} and nothing else
}

TEST_F(UsageClientTest, ARefusedBatchIsDroppedAndThePassGoesOn) {
    test::LogCapture log;
    // The answers are used in order: 250 events make a batch of 200, refused with 400, and one of
    // 50, which gets the 200.
    service.on("POST", kEvents, {ScriptedResponse::json(400, "{}"), ScriptedResponse::json(200, "")});
    const auto queued = queue(client, 250);
    const auto last = client.send_queued("tok");
    EXPECT_TRUE(log.contains("usage: 200 dropped, the server refused them (400)"));
    EXPECT_TRUE(log.contains("usage: sent 50, server accepted ? (no count in its answer)"));
    // The return value is the outcome of the last batch, so the refusal before it shows in the log
    // and not here.
    ASSERT_TRUE(last && std::holds_alternative<Sent>(*last));
    EXPECT_EQ(sent_batches().size(), 2u);
    EXPECT_EQ(client.queued_count(), 0u);
}

TEST_F(UsageClientTest, BusyAnswersKeepEveryEventInOrderForTheNextPass) {
    for (int status : {503, 429, 408}) {
        // Without this, sent_batches() would still count the requests made for the status before.
        service.clear_requests();
        service.on("POST", kEvents, {ScriptedResponse::json(status, ""), ScriptedResponse::json(200, "")});
        const auto queued = queue(client, 210);
        const auto last = client.send_queued("tok");
        ASSERT_TRUE(last && std::holds_alternative<Kept>(*last)) << status;
        EXPECT_EQ(std::get<Kept>(*last).count, 200u);
        EXPECT_EQ(ids(client.queued()), queued) << status;
        EXPECT_EQ(sent_batches().size(), 1u);  // the pass stopped at the first batch
        client.send_queued("tok");
        const auto batches = sent_batches();
        // One request from the pass that stopped, then 200 and 10 events from the new pass.
        ASSERT_EQ(batches.size(), 3u);
        EXPECT_EQ(batches[1], batches[0]);  // the same events, in the same order
        EXPECT_EQ(client.queued_count(), 0u);
    }
}

TEST_F(UsageClientTest, NoAnswerKeepsTheEvents) {
    test::LogCapture log;
    std::string closed;
    {
        // The service ends with this block, which leaves an address where it no longer answers.
        // The address has to be copied out before that.
        FakeHttpService gone;
        closed = gone.base_url();
    }
    UsageClient unreachable(closed, "1.0.4");
    const auto queued = queue(unreachable, 3);
    unreachable.send_queued("tok");
    EXPECT_EQ(ids(unreachable.queued()), queued);
    EXPECT_TRUE(log.contains("usage: 3 kept for the next try (no answer, or the server is busy)"));
}

TEST_F(UsageClientTest, TheAcceptedCountIsLoggedWhenTheAnswerHasOne) {
    test::LogCapture log;
    service.on("POST", kEvents, ScriptedResponse::json(200, R"({"accepted":17})"));
    queue(client, 200);
    client.send_queued("tok");
    EXPECT_TRUE(log.contains("usage: sent 200, server accepted 17"));
    EXPECT_EQ(client.queued_count(), 0u);

    // A 2xx answer is Sent whatever its body; a missing, negative or fractional count just leaves
    // accepted empty. A 301 drops the batch, while 599 keeps it as 503 does. std::get throws on
    // another outcome, so these lines check the kind as well.
    EXPECT_EQ(std::get<Sent>(classify(4, 204, "")).accepted, std::nullopt);
    EXPECT_EQ(std::get<Sent>(classify(4, 200, "not json")).accepted, std::nullopt);
    EXPECT_EQ(std::get<Sent>(classify(4, 200, R"({"accepted":-1})")).accepted, std::nullopt);
    EXPECT_EQ(std::get<Sent>(classify(4, 200, R"({"accepted":1.5})")).accepted, std::nullopt);
    EXPECT_EQ(std::get<Dropped>(classify(4, 301, "")).status, 301);
    EXPECT_TRUE(std::holds_alternative<Kept>(classify(4, 599, "")));
}

TEST_F(UsageClientTest, EventsRecordedDuringARequestStayQueued) {
    std::vector<std::string> during;
    bool first = true;
    // The handler records while the pass waits for this very answer, so record() must be able to
    // return during a request. If the client locked its queue for the whole request, the two would
    // hold each other up.
    service.on("POST", kEvents, [&](const test::RecordedRequest&) {
        if (first) {
            first = false;
            queue(client, 3);
            return ScriptedResponse::json(200, "");
        }
        return ScriptedResponse::json(503, "");
    });
    queue(client, 5);
    client.send_queued("tok");
    const auto batches = sent_batches();
    // The 200 removes the five events that were sent and not the three behind them, which the same
    // pass then sends as its second batch.
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_EQ(batches[0].size(), 5u);
    EXPECT_EQ(ids(client.queued()), batches[1]);  // the three recorded meanwhile, kept by the 503
    EXPECT_EQ(client.queued_count(), 3u);
}

TEST_F(UsageClientTest, QueueLimitsAndTheBatchReadyMark) {
    std::vector<RecordResult> results;
    for (int i = 0; i < 20; ++i) results.push_back(client.record("dictation_started", {}, "t", Enabled::Yes));
    EXPECT_FALSE(std::get<Recorded>(results[18]).batch_ready);  // the 19th
    EXPECT_TRUE(std::get<Recorded>(results[19]).batch_ready);   // the 20th
    const auto first = client.queued().front().event_id;
    const auto second = client.queued()[1].event_id;
    // 20 + 480 fills the queue to exactly 500 without losing an event, so the first id is still in
    // front.
    queue(client, 480);
    EXPECT_EQ(client.queued_count(), 500u);
    EXPECT_EQ(client.queued().front().event_id, first);
    queue(client, 1);  // the 501st drops the oldest
    EXPECT_EQ(client.queued_count(), 500u);
    EXPECT_EQ(client.queued().front().event_id, second);

    // A refusal queues nothing; usage off empties the queue.
    EXPECT_TRUE(std::holds_alternative<UsageRefusal>(client.record("note_taken", {}, "t", Enabled::Yes)));
    EXPECT_EQ(client.queued_count(), 500u);
    EXPECT_TRUE(std::holds_alternative<Off>(client.record("app_opened", {}, "t", Enabled::No)));
    EXPECT_EQ(client.queued_count(), 0u);
}

TEST_F(UsageClientTest, OnePassAtATimeAndAClearStopsThePass) {
    // The 400 ms delay keeps the first request open while the checks below run. 250 events would
    // need two requests, so a single one at the end shows that the clear reached the pass.
    service.on("POST", kEvents, ScriptedResponse{200, "", "application/json", {}, 400ms});
    queue(client, 250);
    auto running = std::async(std::launch::async, [&] { return client.send_queued("tok"); });
    // The first batch is on its way (the pass marks itself sending before it takes a batch).
    while (service.requests_to("POST", kEvents).empty()) std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(client.sending());
    EXPECT_EQ(client.send_queued("tok"), std::nullopt);  // ends at once: the other pass sends
    client.clear();                                      // the running pass stops at its next batch
    // Waits for the pass to end; only then are the number of requests final and sending() due to
    // be false.
    running.get();
    EXPECT_EQ(service.requests_to("POST", kEvents).size(), 1u);
    EXPECT_FALSE(client.sending());
}

TEST_F(UsageClientTest, AStoppedPassGivesUpItsRequestAndKeepsTheBatch) {
    test::LogCapture log;
    // The answer takes 3 s, so an end within 2.5 s shows that the request was given up and not
    // waited out.
    service.on("POST", kEvents, ScriptedResponse{200, "", "application/json", {}, 3s});
    const auto queued = queue(client, 2);
    core::base::StopSource stop;
    const auto began = std::chrono::steady_clock::now();
    auto running = std::async(std::launch::async, [&] { return client.send_queued("tok", stop.get_token()); });
    // Gives the pass time to start its request, so that the stop meets it on its way.
    std::this_thread::sleep_for(100ms);
    stop.request_stop();
    EXPECT_EQ(running.get(), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - began, 2500ms);
    EXPECT_EQ(ids(client.queued()), queued);
    EXPECT_FALSE(client.sending());
    // The lines for two events kept or dropped would begin like this; a stopped pass writes
    // neither.
    EXPECT_FALSE(log.contains("usage: 2"));
}

}  // namespace
}  // namespace velto::core::usage
