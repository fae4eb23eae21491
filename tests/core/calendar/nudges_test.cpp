/*
 * Covers the reminders for meetings about to start: which one to offer, what its text says, and
 * how long to wait before asking the service again. A nudge is picked against a list of keys
 * already shown, which the caller owns and must extend through remember_nudge, or the same nudge
 * is offered again. Titles pass through trimming, cutting and removal of control characters before
 * they reach the text. The wait grows with a failure counter that the caller also keeps between
 * passes.
 */
#include "core/calendar/nudges.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/base/strict_json.h"
#include "platform/toast.h"

namespace velto::core::calendar::nudges_test {
namespace {

using service::ApiError;
using service::MeetingNudge;
using service::MeetingNudges;
using namespace std::chrono_literals;

constexpr std::int64_t kNow = 1'741'127'400'000;  // 2025-03-04T22:30:00Z

// Leaves minutes unset, so the tests on minutes assign it themselves.
MeetingNudge nudge(std::string id, std::string starts, std::optional<std::string> title = std::nullopt) {
    MeetingNudge n;
    n.eventId = std::move(id);
    n.startsAt = std::move(starts);
    n.title = std::move(title);
    return n;
}

// The shown list is changed only by remember_nudge; next_nudge just reads it. That is why the same
// call gives the same nudge until its key is stored.
TEST(Nudges, TheFirstNudgeNotShownYetIsOfferedOnlyWhenEnabled) {
    // The first entry has an empty event id and must be passed over, not end the search.
    MeetingNudges answer{true, {nudge("", "s"), nudge("a", "1"), nudge("a", "2"), nudge("b", "1")}};
    std::vector<std::string> shown;
    EXPECT_EQ(next_nudge(answer, shown, false), nudge("a", "1"));
    remember_nudge(shown, nudge_key(nudge("a", "1")));
    EXPECT_EQ(next_nudge(answer, shown, false), nudge("a", "2")) << "another start is another key";
    // A key is the event id, "@" and the start text. Storing it twice leaves one entry, so repeats
    // do not use up the limited list.
    remember_nudge(shown, "a@2");
    remember_nudge(shown, "a@2");
    EXPECT_EQ(shown, (std::vector<std::string>{"a@1", "a@2"}));
    EXPECT_EQ(next_nudge(answer, shown, false), nudge("b", "1"));
    EXPECT_EQ(next_nudge(answer, shown, true), std::nullopt) << "busy";
    // An enabled field that is missing counts as off, just like false.
    for (const auto enabled : {std::optional<bool>(false), std::optional<bool>()})
        EXPECT_EQ(next_nudge(MeetingNudges{enabled, answer.nudges}, {}, false), std::nullopt);
    EXPECT_EQ(next_nudge(MeetingNudges{true, {nudge("", "s")}}, {}, false), std::nullopt);
}

TEST(Nudges, OnlyTheNewestSixtyFourKeysAreKept) {
    std::vector<std::string> shown;
    // The keys run from e0 to e64, one more than fits, so the oldest is pushed out.
    for (int i = 0; i < 65; ++i) remember_nudge(shown, fmt::format("e{}@s", i));
    ASSERT_EQ(shown.size(), 64u);
    EXPECT_EQ(shown.front(), "e1@s");
    EXPECT_EQ(shown.back(), "e64@s");
    // The price of the limit: "e0" has been forgotten and is offered again, while "e1" is still
    // known.
    EXPECT_EQ(next_nudge(MeetingNudges{true, {nudge("e0", "s"), nudge("e1", "s")}}, shown, false), nudge("e0", "s"));
}

// Each {title} in the template is replaced. A blank or hidden title gives the fallback word, and a
// long one is cut to 47 characters plus an ellipsis.
TEST(Nudges, TheTextNamesTheMeetingUnlessHidden) {
    EXPECT_EQ(nudge_text("Next up: {title}", "Meeting", nudge("a", "s", "  Plan "), false), "Next up: Plan");
    EXPECT_EQ(nudge_text("Next up: {title}", "Meeting", nudge("a", "s", "Plan"), true), "Next up: Meeting");
    EXPECT_EQ(nudge_text("{title} / {title}", "Meeting", nudge("a", "s", " "), false), "Meeting / Meeting");
    EXPECT_EQ(nudge_text("{title}", "Meeting", nudge("a", "s", std::string(60, 'x')), false),
              std::string(47, 'x') + "\u2026");
}

TEST(Nudges, ControlCharactersOfATitleAreNeverShown) {
    // The zero byte is added as a char because a string literal would end at it.
    const std::string hostile = std::string("Plan\a\x1b[31m") + '\0' + "\u0085 Q1\tReview\x7f";
    // Only the control characters go. The escape byte is removed but the printable "[31m" after it
    // stays, and the tab becomes a space, so the words do not run together.
    EXPECT_EQ(nudge_text("Next up: {title}", "Meeting", nudge("a", "s", hostile), false),
              "Next up: Plan[31m Q1 Review");
    // Once the control characters are gone nothing is left, so the fallback has to be chosen after
    // the removal.
    EXPECT_EQ(nudge_text("{title}", "Meeting", nudge("a", "s", std::string("\a\x1b") + '\0'), false), "Meeting");
    // The notice document made of such a title is well formed.
    const auto xml = platform::plain_toast_xml("velto", std::string("a\ab") + '\0' + "\x1b<c>");
    // The search set is a std::string with the zero byte inside, so that byte is looked for as
    // well.
    EXPECT_EQ(xml.find_first_of(std::string("\a\x1b") + '\0'), std::string::npos) << xml;
    EXPECT_NE(xml.find("ab&lt;c&gt;"), std::string::npos) << xml;
}

// A positive count from the service wins, even where the start says otherwise: 7 is kept with one
// minute to go. Zero, a negative or a missing count is worked out from the start and rounded up,
// so 90 seconds give 2. A start that is past or unreadable gives 1.
TEST(Nudges, MinutesUntilTheStart) {
    const struct {
        std::optional<std::int64_t> minutes;
        const char* starts;
        std::int64_t expected;
    } cases[] = {
        {7, "2025-03-04T22:31:00Z", 7},
        {0, "2025-03-04T22:31:30Z", 2},
        {std::nullopt, "2025-03-04T22:31:30Z", 2},
        {std::nullopt, "2025-03-04T22:35:00Z", 5},
        {-3, "2025-03-04T22:00:00Z", 1},
        {std::nullopt, "not a time", 1},
    };
    for (const auto& c : cases) {
        auto n = nudge("a", c.starts);
        n.minutes = c.minutes;
        EXPECT_EQ(minutes_until(n, kNow), c.expected) << c.starts;
    }
}

// An entry that is present hides titles unless its value is false or the exact text "false"; null,
// 0 or a missing value hide too. Without the entry titles are shown. With duplicates the first one
// decides.
TEST(Nudges, TheLockScreenSwitchHidesTitlesUnlessExactlyFalse) {
    const struct {
        const char* items;
        bool hides;
    } cases[] = {
        {R"([{"key":"notifications.hideContent","value":true}])", true},
        {R"([{"key":"notifications.hideContent","value":false}])", false},
        {R"([{"key":"notifications.hideContent","value":"false"}])", false},
        {R"([{"key":"notifications.hideContent","value":"False"}])", true},
        {R"([{"key":"notifications.hideContent","value":"no"}])", true},
        {R"([{"key":"notifications.hideContent","value":0}])", true},
        {R"([{"key":"notifications.hideContent","value":null}])", true},
        {R"([{"key":"notifications.hideContent"}])", true},
        {R"([{"key":"notifications.hideContent","value":{}}])", true},
        {R"([{"key":"notifications.other","value":true}])", false},
        {R"([])", false},
        {R"([{"key":"notifications.hideContent","value":false},{"key":"notifications.hideContent","value":true}])",
         false},
    };
    for (const auto& c : cases) {
        // The doubled braces give the literal braces around "items", so each row only supplies the
        // array.
        auto state = core::base::from_text<service::UiState>(fmt::format(R"({{"items":{}}})", c.items));
        ASSERT_TRUE(state) << c.items;
        EXPECT_EQ(hides_title(*state), c.hides) << c.items;
    }
}

// Only 429, 503 and rate limiting count as failures here. Other errors give no value, which
// wait_after_pass treats like a pass that went well.
TEST(Nudges, CountedFailuresBackOffAndRetryAfterIsHonouredUpToFifteenMinutes) {
    EXPECT_EQ(counted_failure(ApiError::http_status(429)), PassFailure{});
    EXPECT_EQ(counted_failure(ApiError::http_status(503)), PassFailure{});
    EXPECT_EQ(counted_failure(ApiError::rate_limited(30)), PassFailure{30});
    EXPECT_EQ(counted_failure(ApiError::rate_limited(std::nullopt)), PassFailure{});
    for (const auto& other : {ApiError::http_status(500), ApiError::quota_exceeded(service::QuotaLimit::Daily),
                              ApiError::network("down"), ApiError::unauthorized(), ApiError::decode("bad")})
        EXPECT_EQ(counted_failure(other), std::nullopt) << other.display();

    std::uint32_t failures = 0;
    std::vector<std::chrono::seconds> waits;
    // failures is passed by reference and grows with each call. The wait doubles from 120 s; the
    // fourth would be 960 and is held at 900. A pass without a failure then gives 60 s and resets
    // the counter, so the next failure starts at 120 again.
    for (int i = 0; i < 5; ++i) waits.push_back(wait_after_pass(failures, PassFailure{}));
    waits.push_back(wait_after_pass(failures, std::nullopt));
    waits.push_back(wait_after_pass(failures, PassFailure{}));
    EXPECT_EQ(waits, (std::vector<std::chrono::seconds>{120s, 240s, 480s, 900s, 900s, 60s, 120s}));

    // The longer of the two waits is used, up to 900 s. With one failure before, the back-off of
    // 240 s outweighs a requested 60, and a request of 0 does not shorten the 120.
    const struct {
        std::uint32_t before;
        std::uint64_t retry_after;
        std::chrono::seconds wait;
    } retries[] = {{0, 600, 600s}, {0, 3600, 900s}, {1, 60, 240s}, {0, 0, 120s}};
    for (const auto& r : retries) {
        failures = r.before;
        EXPECT_EQ(wait_after_pass(failures, PassFailure{r.retry_after}), r.wait) << r.retry_after;
    }
    // The counter stays at its maximum. If it wrapped to 0, a long run of failures would drop back
    // to the shortest wait.
    failures = std::numeric_limits<std::uint32_t>::max();
    EXPECT_EQ(wait_after_pass(failures, PassFailure{}), 900s);
    EXPECT_EQ(failures, std::numeric_limits<std::uint32_t>::max());
}

}  // namespace
}  // namespace velto::core::calendar::nudges_test
