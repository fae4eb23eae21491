/*
 * Checks the reads ApiClient makes for calendar events, meeting nudges and interface state against
 * a scripted HTTP service. Each test scripts the replies first, then calls the client, and then
 * compares the decoded value or error, along with the targets the service recorded.
 */
#include <gtest/gtest.h>

#include "core/service/client.h"
#include "core/service/records.h"
#include "tests/support/fake_http_service.h"

namespace velto::core::service::calendar_reads_test {
namespace {

using test::FakeHttpService;
using test::ScriptedResponse;

class CalendarReads : public ::testing::Test {
protected:
    // Members are built in declaration order and client reads api.base_url() in its initializer,
    // so api must stay above it.
    FakeHttpService api;
    ApiClient client = ApiClient::make(api.base_url());
};

TEST_F(CalendarReads, EventsAreAskedForTheWindowWithFormEncodedTimes) {
    api.on("GET", "/v1/me/calendar/events",
           ScriptedResponse::json(200, R"({"connected":null,"events":[{"id":"e1","title":null,"startsAt":"s",
               "endsAt":null,"allDay":null,"declined":false,"attendees":3,"more":1}]})"));
    // 2025-03-04T09:30:00.000Z and a day later plus 5 ms.
    const auto events = client.calendar_events("tok", 1'741'080'600'000, 1'741'167'000'005);
    ASSERT_TRUE(events) << events.error().display();
    // A JSON null decodes to an empty optional, and the extra key "more" in the reply does not
    // make decoding fail.
    EXPECT_EQ(events->connected, std::nullopt);
    ASSERT_EQ(events->events.size(), 1u);
    EXPECT_EQ(events->events[0].id, "e1");
    EXPECT_EQ(events->events[0].declined, false);
    const auto sent = api.requests().at(0);
    // The colons of the times are sent as %3A, while dots and dashes stay as they are. The
    // milliseconds are written with three digits, so 5 ms becomes .005.
    EXPECT_EQ(sent.target,
              "/v1/me/calendar/events?from=2025-03-04T09%3A30%3A00.000Z&to=2025-03-05T09%3A30%3A00.005Z"
              "&complete=true&view=coming_up");
    EXPECT_EQ(sent.header("authorization"), "Bearer tok");
}

TEST_F(CalendarReads, NudgesAndInterfaceStateDecodeAndErrorsKeepTheirKind) {
    // The replies are used up in order, one per call: a good one, one whose enabled has the wrong
    // type, then a 503. The three meeting_nudges calls below rely on that order.
    api.on("GET", "/v1/me/meeting-nudges",
           std::vector{ScriptedResponse::json(200, R"({"enabled":true,"nudges":[{"eventId":"a","startsAt":"s",
                           "minutes":-2,"attendeeCount":4}]})"),
                       ScriptedResponse::json(200, R"({"enabled":"yes"})"), ScriptedResponse::json(503, "{}")});
    api.on("GET", "/v1/me/ui-state", ScriptedResponse::json(200, R"({"items":[{"key":"k","value":[1]}]})"));
    const auto nudges = client.meeting_nudges("tok");
    ASSERT_TRUE(nudges) << nudges.error().display();
    EXPECT_EQ(nudges->enabled, true);
    ASSERT_EQ(nudges->nudges.size(), 1u);
    EXPECT_EQ(nudges->nudges[0].minutes, -2);
    EXPECT_EQ(client.meeting_nudges("tok").error().kind, ApiError::Kind::Decode);
    EXPECT_EQ(client.meeting_nudges("tok").error(), ApiError::http_status(503));

    const auto state = client.ui_state("tok", "notifications.");
    ASSERT_TRUE(state) << state.error().display();
    EXPECT_EQ(state->items.at(0).value, nlohmann::ordered_json::array({1}));
    EXPECT_EQ(api.requests().back().target, "/v1/me/ui-state?prefix=notifications.");
}

}  // namespace
}  // namespace velto::core::service::calendar_reads_test
