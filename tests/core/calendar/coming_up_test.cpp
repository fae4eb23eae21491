/*
 * Checks how calendar events become the short list of coming meetings and the label shown for one
 * of them. Start and end texts are parsed to milliseconds since 1970, events are filtered against
 * a fixed "now", and the survivors get a link, a trimmed title and an end. A second function sorts
 * and cuts that result. Labels then depend on a time zone, either the account's or this PC's, so
 * tests that format one first pin ICU's process-wide default zone and restore it afterwards.
 */
#include "core/calendar/coming_up.h"

#include <gtest/gtest.h>
#include <unicode/timezone.h>

#include "core/calendar/time_zone.h"

namespace velto::core::calendar::coming_up_test {
namespace {

using service::CalendarEvent;

// Instants in these tests are in milliseconds, so a minute is 60,000.
constexpr std::int64_t kMin = 60'000;
// 2025-03-04T22:30:00Z
constexpr std::int64_t kNow = 1'741'127'400'000;

// Fills the fields that most cases need. allDay and declined are left as the type sets them, so a
// test that cares about them must assign them itself.
CalendarEvent event(std::string id, std::string starts, std::optional<std::string> ends = std::nullopt,
                    std::optional<std::string> title = "T") {
    CalendarEvent e;
    e.id = std::move(id);
    e.startsAt = std::move(starts);
    e.endsAt = std::move(ends);
    e.title = std::move(title);
    return e;
}

// This PC's zone for the duration of a test.
class LocalZone {
public:
    // createDefault returns a copy that the caller owns. It is kept in before_ until the
    // destructor passes it back.
    explicit LocalZone(const char* name) : before_(icu::TimeZone::createDefault()) {
        // adoptDefault takes ownership of the new zone and changes the default for the whole
        // process, not just this thread.
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(name));
    }
    // ICU takes ownership of before_ here, so it must not be deleted as well.
    ~LocalZone() { icu::TimeZone::adoptDefault(before_); }

private:
    icu::TimeZone* before_;
};

// Lower-case "t" and "z", a space as separator and white space around the text are accepted.
// Seconds, a zone, two-digit fields, a colon in the offset and digits after a dot are required.
// Fractions are cut to milliseconds: ".123456" gives 123. An offset is subtracted, so 20:00 at
// -02:30 is 22:30 UTC.
TEST(ComingUp, DateTimesReadInEveryRfc3339Form) {
    const struct {
        const char* text;
        std::optional<std::int64_t> ms;
    } cases[] = {
        {"2025-03-04T22:30:00Z", kNow},          {" 2025-03-04t22:30:00.5z\n", kNow + 500},
        {"2025-03-04 23:30:00+01:00", kNow},     {"2025-03-04T20:00:00.123456-02:30", kNow + 123},
        {"1969-12-31T23:59:59Z", -1000},         {"2024-02-29T00:00:00Z", 1'709'164'800'000},
        {"2025-02-29T00:00:00Z", std::nullopt},  {"2025-03-04T24:00:00Z", std::nullopt},
        {"2025-03-04T22:30:00", std::nullopt},   {"2025-03-04T22:30Z", std::nullopt},
        {"2025-03-04T22:30:00.Z", std::nullopt}, {"2025-03-04T22:30:00+0100", std::nullopt},
        {"2025-3-04T22:30:00Z", std::nullopt},   {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_date_time_ms(c.text), c.ms) << c.text;
}

// Each event differs from a listed one in a single respect, so its id tells which rule failed.
TEST(ComingUp, OnlyMeetingsUnderWayOrWithinADayAreListed) {
    auto all_day = event("a", "2025-03-04T22:40:00Z");
    all_day.allDay = true;
    auto declined = event("b", "2025-03-04T22:40:00Z");
    declined.declined = true;
    auto not_declined = event("c", "2025-03-04T22:40:00Z");
    // Explicit false values must act like unset ones; only true takes an event off the list.
    not_declined.declined = false;
    not_declined.allDay = false;
    // An event stays while its end is after now and its start is at most 24 hours ahead.
    // "started-29" began at 22:01 and ends at 22:31, so it stays; "started-31" ended at 22:29.
    // "over" ends exactly at now and is out, whereas "in-24h" sits exactly on the other limit and
    // is in. Ids that are empty, "." or ".." are dropped; in a link, dots alone would be read as a
    // path step.
    const std::vector<CalendarEvent> events{
        all_day,
        declined,
        event("", "2025-03-04T22:40:00Z"),
        event("..", "2025-03-04T22:40:00Z"),
        event(".", "2025-03-04T22:40:00Z"),
        event("d", "tomorrow"),
        not_declined,
        event("started-29", "2025-03-04T22:01:00Z"),
        event("started-31", "2025-03-04T21:59:00Z"),
        event("in-24h", "2025-03-05T22:30:00Z"),
        event("in-24h-1ms", "2025-03-05T22:30:00.001Z"),
        // An end before the start, or one that does not read, gives 30 minutes.
        event("bad-end", "2025-03-04T22:01:00Z", "2025-03-04T21:00:00Z"),
        event("odd-end", "2025-03-04T21:59:00Z", "later"),
        event("long", "2025-03-04T20:00:00Z", "2025-03-04T23:00:00Z"),
        event("over", "2025-03-04T20:00:00Z", "2025-03-04T22:30:00Z"),
    };
    std::vector<std::string> ids;
    // "/meetings/" is 10 characters long, so this cuts out the id between it and the "?".
    for (const auto& e : next_coming_up(events, kNow)) ids.push_back(e.link.substr(10, e.link.find('?') - 10));
    // The order is that of the input: "c" starts at 22:40 yet stands before "started-29". Sorting
    // and the limit of three belong to coming_up_from_events.
    EXPECT_EQ(ids, (std::vector<std::string>{"c", "started-29", "in-24h", "bad-end", "long"}));

    const auto kept =
        next_coming_up(std::vector{event("x", "2025-03-04T22:40:00+00:00", std::nullopt, "  Plan  ")}, kNow);
    ASSERT_EQ(kept.size(), 1u);
    // The link keeps the start text as it was received, only encoded, instead of a reformatted
    // time. Without an end the meeting lasts 30 minutes, from now + 10 to now + 40.
    EXPECT_EQ(kept[0], (ComingUpEvent{"/meetings/x?at=2025-03-04T22%3A40%3A00%2B00%3A00", "Plan", kNow + 10 * kMin,
                                      kNow + 40 * kMin}));
    // A title of white space alone becomes no title, which leaves the fallback word to the label.
    EXPECT_EQ(next_coming_up(std::vector{event("x", "2025-03-04T22:40:00Z", std::nullopt, " \t")}, kNow)[0].title,
              std::nullopt);
}

// "e1" and "e2" both start at 23:00, and "e1" comes first because it ends at 23:15. The 09:00 and
// 10:00 events fall off the end.
TEST(ComingUp, TheListHoldsTheThreeEarliestTiesByEnd) {
    const std::vector<CalendarEvent> events{
        event("e5", "2025-03-05T10:00:00Z"),
        event("e2", "2025-03-04T23:00:00Z", "2025-03-05T01:00:00Z"),
        event("e1", "2025-03-04T23:00:00Z", "2025-03-04T23:15:00Z"),
        event("e4", "2025-03-05T09:00:00Z"),
        event("e3", "2025-03-05T08:00:00Z"),
    };
    std::vector<std::string> links;
    // Twelve characters cover "/meetings/" and a two-character id.
    for (const auto& e : coming_up_from_events(events, kNow)) links.push_back(e.link.substr(0, 12));
    EXPECT_EQ(links, (std::vector<std::string>{"/meetings/e1", "/meetings/e2", "/meetings/e3"}));
}

// The id and the start are encoded differently: a space becomes "%20" in the path but "+" in the
// query. A percent sign is escaped again, so the id "%20" turns into "%2520" and is not mistaken
// for a space. An empty start leaves out the query.
TEST(ComingUp, MeetingPathsAreFormEncoded) {
    const struct {
        const char* id;
        const char* start;
        const char* path;
    } cases[] = {
        {"a b", "2025-03-04 22:30:00Z", "/meetings/a%20b?at=2025-03-04+22%3A30%3A00Z"},
        {"a+b/c?d", "", "/meetings/a%2Bb%2Fc%3Fd"},
        {"%20", "x", "/meetings/%2520?at=x"},
        {"Ab-9_.*~", "é", "/meetings/Ab-9_.*%7E?at=%C3%A9"},
    };
    for (const auto& c : cases) EXPECT_EQ(meeting_path(c.id, c.start), c.path) << c.id;
}

TEST(ComingUp, TitlesAreCutAtFortyEightCharacters) {
    const std::string e_acute = "e\u0301";                    // one character, two code points
    const std::string family = "\U0001F469\u200D\U0001F467";  // one character, three code points
    std::string of48, of49;
    // Builds 47 visible characters from sequences of two and three code points, so counting bytes
    // or code points would cut far too early.
    for (int i = 0; i < 47; ++i) of48 += i % 2 ? e_acute : family;
    of49 = of48 + "xy";
    of48 += "x";
    EXPECT_EQ(display_title("  " + of48 + "\n", "Meeting"), of48);
    // A title over the limit keeps 47 characters, and the ellipsis is the 48th. Taking one byte
    // off of48 removes exactly its final "x".
    EXPECT_EQ(display_title(of49, "Meeting"), of48.substr(0, of48.size() - 1) + "\u2026");
    // A cut that ends in white space loses it before the ellipsis.
    const std::string spaced = std::string(46, 'a') + "  bcd";
    EXPECT_EQ(display_title(spaced, "Meeting"), std::string(46, 'a') + "\u2026");
    // The ideographic space U+3000 is trimmed like an ordinary one, so nothing is left and the
    // fallback is used.
    EXPECT_EQ(display_title(" \u3000 ", "Meeting"), "Meeting");
    EXPECT_EQ(display_title(std::nullopt, "Réunion"), "Réunion");
}

// "Tomorrow" depends on the calendar day in the chosen zone, not on the hours in between. Midnight
// UTC is tomorrow in UTC, but only 19:00 on the same day in New York.
TEST(ComingUp, LabelsSayNowTodayOrTomorrowInTheAccountsZone) {
    // Rows without a zone use this PC's, so it must be fixed for their times to hold on every
    // machine.
    const LocalZone utc("UTC");
    const LabelTexts texts{"Now", "Tomorrow", "Meeting"};
    const auto at = [](std::int64_t start) { return ComingUpEvent{"/meetings/x", "Sync", start, start + 30 * kMin}; };
    const struct {
        std::int64_t start;
        std::optional<std::string> zone;
        const char* label;
    } cases[] = {
        {kNow, std::nullopt, "Now \u00b7 Sync"},
        {kNow - 5 * kMin, "Europe/Berlin", "Now \u00b7 Sync"},
        {kNow + 40 * kMin, std::nullopt, "23:10 \u00b7 Sync"},
        // Berlin is an hour ahead in March: 23:10 UTC is 00:10 there, the next day.
        {kNow + 40 * kMin, "Europe/Berlin", "Tomorrow 00:10 \u00b7 Sync"},
        {kNow + 20 * kMin, "Europe/Berlin", "23:50 \u00b7 Sync"},
        {kNow + 90 * kMin, std::nullopt, "Tomorrow 00:00 \u00b7 Sync"},
        {kNow + 90 * kMin, "America/New_York", "19:00 \u00b7 Sync"},
        // A zone the database does not know falls back to this PC's.
        {kNow + 40 * kMin, "Mars/Olympus", "23:10 \u00b7 Sync"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format_coming_up_label(texts, at(c.start), kNow, c.zone), c.label) << c.zone.value_or("-");
    EXPECT_EQ(format_coming_up_label(texts, ComingUpEvent{"/meetings/x", std::nullopt, kNow + kMin, kNow + 2 * kMin},
                                     kNow, std::nullopt),
              "22:31 \u00b7 Meeting");
}

// Now is already 5 March in Tokyo, and so is the start, so no "Tomorrow" appears. Read in UTC, the
// same start would be 23:30.
TEST(ComingUp, LabelsFollowThisPcsZoneWhenNoAccountZoneIsKnown) {
    const LocalZone tokyo("Asia/Tokyo");  // 22:30 UTC is 07:30 the next day there
    const LabelTexts texts{"Now", "Tomorrow", "Meeting"};
    EXPECT_EQ(format_coming_up_label(texts, ComingUpEvent{"/m", "Sync", kNow + 60 * kMin, kNow + 90 * kMin}, kNow,
                                     std::nullopt),
              "08:30 \u00b7 Sync");
}

// Offsets are in seconds east of UTC.
TEST(ComingUp, OffsetsComeFromTheZoneDatabaseWithinItsRange) {
    EXPECT_EQ(utc_offset_at("Europe/Berlin", kNow), 3600);
    // The instant is midnight on 1 July in Berlin, when summer time adds an hour to the 3600
    // seconds above.
    EXPECT_EQ(utc_offset_at("Europe/Berlin", 1'751'320'800'000), 7200);  // July
    EXPECT_EQ(utc_offset_at("Asia/Kolkata", kNow), 19'800);
    // An unknown or empty name gives no value instead of 0, which would look the same as UTC.
    EXPECT_EQ(utc_offset_at("Nowhere/City", kNow), std::nullopt);
    EXPECT_EQ(utc_offset_at("", kNow), std::nullopt);
    // Both limits belong to the range; one millisecond beyond either gives no value.
    EXPECT_TRUE(utc_offset_at("UTC", kLatestInstant).has_value());
    EXPECT_EQ(utc_offset_at("UTC", kLatestInstant + 1), std::nullopt);
    EXPECT_TRUE(utc_offset_at("UTC", kEarliestInstant).has_value());
    EXPECT_EQ(utc_offset_at("UTC", kEarliestInstant - 1), std::nullopt);
    EXPECT_TRUE(known_time_zone("America/Sao_Paulo"));
}

}  // namespace
}  // namespace velto::core::calendar::coming_up_test
