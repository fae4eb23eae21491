/*
 * Runs passes of the calendar task against a fake HTTP service and a clock moved by hand. The
 * fixture supplies the task's callbacks and records menu rebuilds and offers, while the service
 * records the requests. PromptState carries what must last from pass to pass, so a test that
 * assigns a new one starts over with nothing fetched, failed or shown. The coming-up list lives
 * outside the fixture and is emptied before and after each test.
 */
#include "app/calendar/calendar_prompts.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "app/calendar/coming_up_store.h"
#include "core/base/stop.h"
#include "core/service/client.h"
#include "core/service/helpers.h"
#include "tests/support/fake_http_service.h"
#include "tests/support/log_capture.h"

namespace velto::app::calendar::calendar_prompts_test {
namespace {

using namespace std::chrono_literals;
using test::FakeHttpService;
using test::RecordedRequest;
using test::ScriptedResponse;

constexpr std::int64_t kNow = 1'741'127'400'000;  // 2025-03-04T22:30:00Z

// A calendar answer of events (id, start, title).
std::string events_json(std::vector<std::tuple<std::string, std::string, std::string>> events,
                        const char* connected = "true") {
    // Values go into the JSON without escaping, so ids and titles must not contain quotes or
    // backslashes. The doubled braces are fmt's way of writing a single one.
    std::string list;
    for (const auto& [id, starts, title] : events)
        list +=
            fmt::format(R"({}{{"id":"{}","startsAt":"{}","title":"{}"}})", list.empty() ? "" : ",", id, starts, title);
    return fmt::format(R"({{"connected":{},"events":[{}]}})", connected, list);
}

// Both arguments are raw JSON, which lets a test send null for the switch or an empty list.
ScriptedResponse nudges(const char* enabled, const char* list) {
    return ScriptedResponse::json(200, fmt::format(R"({{"enabled":{},"nudges":[{}]}})", enabled, list));
}

ScriptedResponse limited(std::optional<int> retry_after = std::nullopt) {
    auto r = ScriptedResponse::json(429, "{}");
    if (retry_after) r.headers.push_back({"Retry-After", std::to_string(*retry_after)});
    return r;
}

// The task's world: the service, who is signed in, what the menu and the offers saw.
class CalendarPrompts : public testing::Test {
protected:
    void SetUp() override {
        (void)hand_coming_up_to(std::nullopt);
        // Quiet defaults: no events, no reminders, no stored switches. A test replaces an answer
        // by registering the same path again.
        api.on("GET", "/v1/me/calendar/events", ScriptedResponse::json(200, events_json({})));
        api.on("GET", "/v1/me/meeting-nudges", nudges("true", ""));
        api.on("GET", "/v1/me/ui-state", ScriptedResponse::json(200, R"({"items":[]})"));
    }
    void TearDown() override { (void)hand_coming_up_to(std::nullopt); }

    // The callbacks capture this and read the fixture's fields when they are called, so a test can
    // change busy, offers_show or the user between passes, or even during one.
    PromptSides sides() {
        PromptSides s;
        s.signed_in_user = [this] {
            // The user is read and set under mu, because a handler of the fake service also
            // changes it while a pass is running.
            std::lock_guard lk(mu);
            return user;
        };
        s.token_for_user = [this](std::string_view who) -> std::optional<std::string> {
            std::lock_guard lk(mu);
            // A token is given only while the person asked about is still the one signed in. It
            // contains the name, so a request's authorization header shows whose token was sent.
            if (!user || *user != who || !has_token) return std::nullopt;
            return "tok-" + *user;
        };
        s.calendar_events = [this](const std::string& token, std::int64_t from, std::int64_t to) {
            return client.calendar_events(token, from, to);
        };
        s.meeting_nudges = [this](const std::string& token) { return client.meeting_nudges(token); };
        s.ui_state = [this](const std::string& token) { return client.ui_state(token, "notifications."); };
        s.labels = [this](const std::vector<core::calendar::ComingUpEvent>& list, std::int64_t now) {
            // The exchange empties the hook before running it, so it fires once even if it leads
            // back here.
            if (while_labelling) std::exchange(while_labelling, nullptr)();
            std::vector<std::string> out;
            // The label includes whether the event has started, so a label can change with time
            // while the list stays the same.
            for (const auto& e : list) out.push_back(fmt::format("{} {}", e.title.value_or("-"), e.start <= now));
            return out;
        };
        s.rebuild_menu = [this] { ++rebuilds; };
        s.busy = [this] { return busy; };
        s.language = [] { return std::string("en"); };
        s.offer = [this](const std::string& first, const std::string& second) {
            offers.push_back(first + " / " + second);
            return offers_show;
        };
        return s;
    }
    std::chrono::seconds run_pass() { return pass(state, sides(), clock); }
    void sign_in_as(std::optional<std::string> who) {
        std::lock_guard lk(mu);
        user = std::move(who);
    }
    std::size_t calls(const std::string& path) const { return api.requests_to("GET", path).size(); }
    std::vector<std::string> listed() const {
        std::vector<std::string> out;
        for (const auto& e : coming_up()) out.push_back(e.title.value_or("-"));
        return out;
    }
    // Counts from kNow and not from the clock, so an event keeps its start when a test advances
    // the time: starts(-20) is always 22:10.
    static std::string starts(std::int64_t minutes) {
        return core::service::format_timestamp_ms(static_cast<std::uint64_t>(kNow + minutes * 60'000)).value();
    }

    FakeHttpService api;
    core::service::ApiClient client = core::service::ApiClient::make(api.base_url());
    core::base::ManualClock clock{std::chrono::system_clock::time_point(std::chrono::milliseconds(kNow))};
    PromptState state;
    std::mutex mu;
    std::optional<std::string> user = "ann";
    bool has_token = true;
    bool busy = false;
    bool offers_show = true;
    int rebuilds = 0;
    std::vector<std::string> offers;
    // Runs once, between a pass's reading of the list and its storing of it.
    std::function<void()> while_labelling;
};

TEST_F(CalendarPrompts, TheListIsFetchedEveryFifthPassAndPrunedBetween) {
    // The window asked for reaches from 30 minutes back to 24 hours ahead. The first event began
    // 20 minutes ago and stays, while the third is 25 hours away and is dropped although the
    // service sent it.
    api.on("GET", "/v1/me/calendar/events",
           ScriptedResponse::json(200, events_json({{"a", starts(-20), "Under way"},
                                                    {"b", starts(10), "Soon"},
                                                    {"c", starts(60 * 25), "Too late"}})));
    EXPECT_EQ(run_pass(), 60s);
    EXPECT_EQ(listed(), (std::vector<std::string>{"Under way", "Soon"}));
    EXPECT_EQ(rebuilds, 1);
    const auto sent = api.requests_to("GET", "/v1/me/calendar/events").at(0);
    EXPECT_EQ(sent.query.at("from"), "2025-03-04T22:00:00.000Z");
    EXPECT_EQ(sent.query.at("to"), "2025-03-05T22:30:00.000Z");
    EXPECT_EQ(sent.header("authorization"), "Bearer tok-ann");

    // 11 minutes on, the meeting under way has ended: pruned without a fetch, the labels refreshed.
    clock.advance(11min);
    run_pass();
    EXPECT_EQ(listed(), (std::vector<std::string>{"Soon"}));
    EXPECT_EQ(coming_up().size(), 1u);
    EXPECT_EQ(rebuilds, 2);
    // With the two passes above this makes five: one calendar fetch, but a reminder call in each.
    for (int i = 0; i < 3; ++i) run_pass();
    EXPECT_EQ(calls("/v1/me/calendar/events"), 1u);
    EXPECT_EQ(calls("/v1/me/meeting-nudges"), 5u);
    run_pass();
    EXPECT_EQ(calls("/v1/me/calendar/events"), 2u) << "the sixth pass fetches again";

    // Not connected: the list empties even with events listed.
    api.on("GET", "/v1/me/calendar/events",
           ScriptedResponse::json(200, events_json({{"b", starts(10), "Soon"}}, "false")));
    // The last fetch was on the sixth pass, so the eleventh, the last of these five, is the one
    // that sees the new answer.
    for (int i = 0; i < 5; ++i) run_pass();
    EXPECT_TRUE(coming_up().empty());
}

TEST_F(CalendarPrompts, CountedFailuresStretchTheWait) {
    // Each counted failure in a row doubles the 60 s wait up to 900 s, and a good answer resets
    // it: 120, 240, 480, 900, 900, then 60. A Retry-After wins only when it is longer, and is
    // capped as well: 3600 becomes 900, while 60 on a second failure still waits 240. When both
    // calls fail, the calendar's 700 s stands and not the reminders' 30.
    const struct {
        const char* name;
        std::vector<ScriptedResponse> calendar;
        std::vector<ScriptedResponse> nudge_answers;
        std::vector<std::chrono::seconds> waits;
    } cases[] = {
        {"429 on the reminders",
         {ScriptedResponse::json(200, events_json({}))},
         {ScriptedResponse::json(429, R"({"code":"x"})"), ScriptedResponse::json(429, "{}"), limited(), limited(),
          limited(), nudges("true", ""), ScriptedResponse::json(503, "{}")},
         {120s, 240s, 480s, 900s, 900s, 60s, 120s}},
        {"retry-after",
         {ScriptedResponse::json(200, events_json({}))},
         {limited(600), nudges("true", ""), limited(3600), nudges("true", ""), limited(), limited(60)},
         {600s, 60s, 900s, 60s, 120s, 240s}},
        {"500 and quota are not counted",
         {ScriptedResponse::json(200, events_json({}))},
         {ScriptedResponse::json(500, "{}"), ScriptedResponse::json(429, R"({"error":"usage_quota_exceeded"})"),
          ScriptedResponse::json(503, "{}")},
         {60s, 60s, 120s}},
        {"the calendar's error decides",
         {limited(700), ScriptedResponse::json(200, events_json({}))},
         {limited(30)},
         {700s}},
    };
    for (const auto& c : cases) {
        // A new state clears the failure count of the case before and makes the first pass fetch
        // the calendar, which the last case needs.
        state = PromptState{};
        api.on("GET", "/v1/me/calendar/events", c.calendar);
        api.on("GET", "/v1/me/meeting-nudges", c.nudge_answers);
        std::vector<std::chrono::seconds> waits;
        for (std::size_t i = 0; i < c.waits.size(); ++i) waits.push_back(run_pass());
        EXPECT_EQ(waits, c.waits) << c.name;
    }
}

TEST_F(CalendarPrompts, AReminderIsOfferedOncePerMeetingAndStart) {
    // The entry with an empty id is never offered. The other two share an id but differ in their
    // start, so they count as two reminders. A start that is no timestamp, such as "later", does
    // not prevent an offer.
    api.on("GET", "/v1/me/meeting-nudges",
           nudges("true", fmt::format(R"({{"eventId":"","startsAt":"x","title":"No id"}},
                                        {{"eventId":"e1","startsAt":"{}","title":"Plan"}},
                                        {{"eventId":"e1","startsAt":"later","title":"Plan again"}})",
                                      starts(3))
                              .c_str()));
    test::LogCapture log;
    run_pass();
    run_pass();
    run_pass();
    EXPECT_EQ(offers,
              (std::vector<std::string>{"Next up: Plan / Ready to record?", "Next up: Plan again / Ready to record?"}));
    EXPECT_TRUE(log.contains("meeting reminder shown (3 min ahead)"));
    // Two reads in three passes: the switch is not fetched on every pass, only twice for the two
    // offers.
    EXPECT_EQ(calls("/v1/me/ui-state"), 2u);
    EXPECT_EQ(api.requests_to("GET", "/v1/me/ui-state").at(0).target, "/v1/me/ui-state?prefix=notifications.");

    // Notifications off: the same reminder is tried on every pass.
    state = PromptState{};
    offers.clear();
    // The offer callback now reports that nothing was shown, so the reminder is not remembered as
    // done. Two reminders are due, yet two passes make two equal offers: a pass tries one and
    // leaves the other for later.
    offers_show = false;
    run_pass();
    run_pass();
    EXPECT_EQ(offers.size(), 2u);
    EXPECT_EQ(offers[0], offers[1]);
}

TEST_F(CalendarPrompts, RemindersNeedEnabledAndNothingRecording) {
    const char* one = R"({"eventId":"e1","startsAt":"s","title":"Plan"})";
    // Only a plain true switches reminders on. False, null and, further down, a missing field all
    // count as off.
    for (const char* enabled : {"false", "null"}) {
        state = PromptState{};
        api.on("GET", "/v1/me/meeting-nudges", nudges(enabled, one));
        run_pass();
    }
    api.on("GET", "/v1/me/meeting-nudges", ScriptedResponse::json(200, fmt::format(R"({{"nudges":[{}]}})", one)));
    run_pass();
    EXPECT_TRUE(offers.empty());

    // A meeting or the recorder records: no reminder, but the list is still kept.
    state = PromptState{};
    busy = true;
    api.on("GET", "/v1/me/meeting-nudges", nudges("true", one));
    api.on("GET", "/v1/me/calendar/events", ScriptedResponse::json(200, events_json({{"b", starts(10), "Soon"}})));
    run_pass();
    EXPECT_TRUE(offers.empty());
    EXPECT_EQ(listed(), (std::vector<std::string>{"Soon"}));
    // The reminder was held back and not marked as shown, so it is offered as soon as nothing
    // records any more.
    busy = false;
    run_pass();
    EXPECT_EQ(offers.size(), 1u);
}

TEST_F(CalendarPrompts, TheLockScreenSwitchDecidesWhetherTheTitleIsNamed) {
    // The title is named only when the item is missing or its value is exactly the text "false".
    // Another spelling, another JSON type or a failed read hides it, so doubt falls on the side of
    // hiding.
    const struct {
        std::optional<const char*> items;  // none: the read fails
        const char* first_line;
    } cases[] = {
        {R"([{"key":"notifications.hideContent","value":"false"}])", "Next up: Plan"},
        {R"([{"key":"notifications.hideContent","value":"False"}])", "Next up: Meeting"},
        {R"([{"key":"notifications.hideContent","value":true}])", "Next up: Meeting"},
        {R"([{"key":"notifications.hideContent","value":0}])", "Next up: Meeting"},
        {R"([])", "Next up: Plan"},
        {std::nullopt, "Next up: Meeting"},
    };
    api.on("GET", "/v1/me/meeting-nudges", nudges("true", R"({"eventId":"e1","startsAt":"s","title":"Plan"})"));
    for (const auto& c : cases) {
        // All cases use the same reminder, which a kept state would treat as already shown after
        // the first.
        state = PromptState{};
        offers.clear();
        api.on("GET", "/v1/me/ui-state",
               c.items ? ScriptedResponse::json(200, fmt::format(R"({{"items":{}}})", *c.items))
                       : ScriptedResponse::json(500, "{}"));
        test::LogCapture log;
        run_pass();
        ASSERT_EQ(offers.size(), 1u);
        EXPECT_EQ(offers[0], std::string(c.first_line) + " / Ready to record?") << c.items.value_or("failed");
        // Only a failed read is logged; an unexpected value hides the title without a word.
        EXPECT_EQ(log.contains("lock-screen switch not read"), !c.items);
    }
}

TEST_F(CalendarPrompts, ChangesOfPersonNeverLeakAnswers) {
    api.on("GET", "/v1/me/calendar/events", ScriptedResponse::json(200, events_json({{"b", starts(10), "Ann's"}})));
    api.on("GET", "/v1/me/meeting-nudges", nudges("true", R"({"eventId":"e1","startsAt":"s","title":"Plan"})"));
    run_pass();
    ASSERT_EQ(listed(), (std::vector<std::string>{"Ann's"}));
    ASSERT_EQ(offers.size(), 1u);

    // Signed out during the calendar call (a fetch pass): the answer is dropped, the reminder call
    // still goes out and offers nothing; the next pass empties the list.
    for (int i = 0; i < 4; ++i) run_pass();
    // The sign-out happens while the request is being answered, so the pass has to check the
    // person again after the answer arrives.
    api.on("GET", "/v1/me/calendar/events", [this](const RecordedRequest&) {
        sign_in_as(std::nullopt);
        return ScriptedResponse::json(200, events_json({{"c", starts(5), "Other"}}));
    });
    api.on("GET", "/v1/me/meeting-nudges", nudges("true", R"({"eventId":"e2","startsAt":"s","title":"X"})"));
    test::LogCapture log;
    const auto nudge_calls = calls("/v1/me/meeting-nudges");
    run_pass();
    EXPECT_TRUE(log.contains("coming up: the answer was for a person who is not signed in any more; dropped"));
    EXPECT_EQ(listed(), (std::vector<std::string>{"Ann's"}));
    // No token is given out after the sign-out, so this call shows that the pass took its token
    // once at the beginning and used it for both requests.
    EXPECT_EQ(calls("/v1/me/meeting-nudges"), nudge_calls + 1);
    EXPECT_EQ(offers.size(), 1u);
    run_pass();
    EXPECT_TRUE(coming_up().empty());
    EXPECT_EQ(calls("/v1/me/meeting-nudges"), nudge_calls + 1) << "nobody signed in: the pass only waits";

    // Bob signs in: fetched at once, and Ann's shown reminder does not count for him.
    api.on("GET", "/v1/me/calendar/events", ScriptedResponse::json(200, events_json({{"d", starts(10), "Bob's"}})));
    api.on("GET", "/v1/me/meeting-nudges", nudges("true", R"({"eventId":"e1","startsAt":"s","title":"Plan"})"));
    sign_in_as("bob");
    // Few passes have gone by since the last fetch, so it is the change of person that makes this
    // one fetch. The shown reminders start afresh too: e1 was offered to the first person and is
    // offered again.
    run_pass();
    EXPECT_EQ(listed(), (std::vector<std::string>{"Bob's"}));
    EXPECT_EQ(api.requests_to("GET", "/v1/me/calendar/events").back().header("authorization"), "Bearer tok-bob");
    EXPECT_EQ(offers.size(), 2u);

    // The sign-in hands the list to Bob after the task saw him first: what the task fetched stays.
    EXPECT_FALSE(hand_coming_up_to("bob"));
    EXPECT_EQ(listed(), (std::vector<std::string>{"Bob's"}));
    // A sign-out in the middle of a pruning pass: the pass does not put Bob's list back.
    while_labelling = [] { EXPECT_TRUE(hand_coming_up_to(std::nullopt)); };
    run_pass();
    EXPECT_TRUE(coming_up().empty());

    // Without a token the pass only waits.
    has_token = false;
    const auto before = api.requests().size();
    EXPECT_EQ(run_pass(), 60s);
    EXPECT_EQ(api.requests().size(), before);
}

TEST_F(CalendarPrompts, TheTaskRunsPassesUntilStoppedAndANewPersonEndsTheWait) {
    core::base::ManualClock steps{std::chrono::system_clock::time_point(std::chrono::milliseconds(kNow))};
    core::base::StopSource stop;
    auto s = sides();
    int passes = 0;
    // Kept before the callback is replaced, so that the wrapper calls the real one and not itself.
    const auto nudge = s.meeting_nudges;
    // Each pass here makes one reminder call, so counting these counts the passes. The third asks
    // for the stop, which lets run return on the test's own thread.
    s.meeting_nudges = [&](const std::string& token) {
        if (++passes == 1) sign_in_as("bob");  // during the first pass: the wait that follows ends early
        if (passes == 3) stop.request_stop();
        return nudge(token);
    };
    run(s, steps, stop.get_token());
    EXPECT_EQ(passes, 3);
    const auto sleeps = steps.sleeps();
    // The wait is cut into sleeps of one second, so a stop or a new person is noticed within a
    // second and not after the whole minute.
    EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), std::chrono::milliseconds(1000)),
              static_cast<long>(sleeps.size()));
    // The first wait ends early and the second lasts its 60 sleeps, which leaves two to spare. Two
    // full waits would need about 120.
    EXPECT_LE(sleeps.size(), 62u) << "one minute, not two";
    EXPECT_EQ(calls("/v1/me/calendar/events"), 2u) << "Ann's, then Bob's at once";
}

}  // namespace
}  // namespace velto::app::calendar::calendar_prompts_test
