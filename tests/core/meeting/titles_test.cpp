/*
 * Checks the titles made for meetings, how such titles are recognised later, the start time worked
 * out for a new record, and the claims that keep a recording in one hand at a time. The title
 * tests feed the output of make_title back into is_generated_title, so a change to one language's
 * form has to be made on both sides.
 */
#include "core/meeting/titles.h"

#include <gtest/gtest.h>

#include "core/meeting/claims.h"

namespace velto::core::meeting {
namespace {

// 2026-03-05 09:07 UTC.
constexpr std::int64_t kMarch5 = 1'772'701'620'000;

TEST(MeetingTitle, EachLanguageHasItsForm) {
    struct Case {
        std::string_view language;
        std::int32_t offset;
        std::string_view title;
    };
    // The offset is in minutes and can change the date: -600 takes 09:07 on 5 March back to 23:07
    // on 4 March. A language without a form of its own, here "pt", gets the English one.
    for (const auto& c : std::vector<Case>{{"en", 0, "Meeting on Mar 5, 2026, 09:07"},
                                           {"de", 0, "Meeting am 05.03.2026, 09:07"},
                                           {"fr", 60, "Réunion du 05/03/2026, 10:07"},
                                           {"es", 0, "Reunión del 05/03/2026, 09:07"},
                                           {"nl", -600, "Vergadering op 04-03-2026, 23:07"},
                                           {"pt", 0, "Meeting on Mar 5, 2026, 09:07"}}) {
        const auto title = make_title(c.language, kMarch5, c.offset, std::nullopt, 0);
        EXPECT_EQ(title, c.title) << c.language;
        EXPECT_TRUE(is_generated_title(title)) << title;
    }
    EXPECT_EQ(make_title("sv", kMarch5, 0, "Möte {date}", 0), "Möte 2026-03-05, 09:07");
    // A title made from a pattern passed in by the caller is not recognised as generated, since
    // the known forms do not cover it.
    EXPECT_FALSE(is_generated_title("Möte 2026-03-05, 09:07"));
    // Out of range: the current time instead.
    EXPECT_EQ(make_title("en", std::numeric_limits<std::int64_t>::max() / 2, 0, std::nullopt, kMarch5),
              "Meeting on Mar 5, 2026, 09:07");
}

TEST(MeetingTitle, GeneratedTitlesAndWhatIsSent) {
    struct Case {
        std::string_view title;
        bool generated;
        std::optional<std::string_view> sent;
    };
    // Being generated does not settle what is sent: a plain generated title is held back, but one
    // with a part suffix such as (1/2) is sent. Recognition is strict, so an hour of one digit or
    // a letter in the suffix makes it an ordinary title.
    for (const auto& c : std::vector<Case>{
             {"Meeting on Mar 5, 2026, 09:07", true, std::nullopt},
             {"Meeting on Mar 5, 2026, 09:07 (1/2)", true, "Meeting on Mar 5, 2026, 09:07 (1/2)"},
             {"Meeting on budget", false, "Meeting on budget"},
             {"Reunión del 05/03/2026, 09:07", true, std::nullopt},
             {"Meeting on Mar 5, 2026, 9:07", false, "Meeting on Mar 5, 2026, 9:07"},
             {"Team sync", false, "Team sync"},
             {"Meeting on Mar 5, 2026, 09:07 (a/2)", false, "Meeting on Mar 5, 2026, 09:07 (a/2)"},
         }) {
        EXPECT_EQ(is_generated_title(c.title), c.generated) << c.title;
        EXPECT_EQ(display_title(c.title), c.sent ? std::optional<std::string>(*c.sent) : std::nullopt) << c.title;
    }
}

TEST(MeetingRecord, StartTimeSkewAndTheNewRecord) {
    auto r = new_pending("T", "windows-1", "ann", std::string("  "), std::string("de"), 1000, 250);
    // A blank language counts as none, and the "de" passed after it does not take its place.
    EXPECT_EQ(r.language, std::nullopt);
    EXPECT_EQ(r.owner_sub, "ann");
    EXPECT_EQ(r.duration_ms, 0u);
    // The skew is taken off the click time: 1000 - 250 leaves 750 ms after the epoch.
    EXPECT_EQ(start_time_text(r), "1970-01-01T00:00:00.750Z");
    r.start_click_at_ms.reset();
    EXPECT_EQ(start_time_text(r), std::nullopt);
    // One more than the largest signed 64-bit value, so the time cannot be converted and there is
    // no text.
    r.start_click_at_ms = std::uint64_t{1} << 63;
    EXPECT_EQ(start_time_text(r), std::nullopt);
    EXPECT_EQ(new_pending("T", "i", "o", std::string(" de-DE "), std::nullopt, 0, std::nullopt).language, "de-DE");
    const auto entry = note_entry(new_pending("Meeting on Mar 5, 2026, 09:07", "i", "o", std::nullopt, std::nullopt,
                                              static_cast<std::uint64_t>(kMarch5), std::nullopt));
    EXPECT_EQ(entry, (NoteEntry{"i", std::nullopt, "2026-03-05T09:07:00.000Z", true}));
}

TEST(RecordingClaims, ASecondClaimIsRefusedUntilTheFirstIsDropped) {
    {
        auto first = claim_recording("windows-7");
        ASSERT_TRUE(first.has_value());
        EXPECT_FALSE(claim_recording("windows-7").has_value());
        // The claim moves along with the object, and the emptied first must not release it; the
        // name is free again when the block ends.
        auto moved = std::move(*first);
        EXPECT_FALSE(claim_recording("windows-7").has_value());
    }
    EXPECT_TRUE(claim_recording("windows-7").has_value());
    release_recording("not claimed");
}

}  // namespace
}  // namespace velto::core::meeting
