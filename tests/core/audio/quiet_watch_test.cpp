/*
 * Drives QuietWatch with made-up millisecond times, so fifteen minutes pass without waiting. Calls
 * to update measure the quiet and answer when to ask; the caller then stores the question with
 * set_question, and is_open_question decides whether a click belongs to it. Timing, the stored
 * question and the fact of having asked live in the watch, so the order of calls matters.
 */
#include "core/audio/quiet_watch.h"

#include <gtest/gtest.h>

namespace velto::core::audio {
namespace {

TEST(QuietWatch, AsksOnceAfterFifteenMinutesOfQuiet) {
    QuietWatch w;
    std::vector<std::uint64_t> asked;
    // The loop runs past 1,800,000, so a second question after another fifteen quiet minutes would
    // be caught too.
    for (std::uint64_t t = 0; t <= 2'000'000; t += 1000)
        if (w.update(t, 0.0f, QuietWatch::Tick::Measure) == QuietWatch::Ask) asked.push_back(t);
    EXPECT_EQ(asked, std::vector<std::uint64_t>{900'000});
}

TEST(QuietWatch, FollowsItsTable) {
    struct Step {
        std::uint64_t now;
        float level;
        bool reset;
        // Expected result of update as a plain number: 0 for nothing, 1 for asking, 2 for
        // withdrawing the question.
        int answer;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        bool question_before_last = false;  // store a question right before the last step
    };
    // Quiet is counted from the first quiet update or the last sound, and asking starts at 900,000
    // ms exactly. In the first case the sound at 899,999 restarts the count, so 1,799,998 is still
    // one millisecond short. After the reset at 800,000 the count begins at the next update,
    // 1,000,000, and the question comes at 1,900,000.
    const std::vector<Case> cases{
        {"a level of exactly 0.04 is sound", {{0, 0, false, 0}, {899'999, 0.04f, false, 0}, {1'799'998, 0, false, 0}}},
        {"0.0399 is quiet", {{0, 0, false, 0}, {899'999, 0.0399f, false, 0}, {900'000, 0.0399f, false, 1}}},
        {"exactly 899,999 ms is not yet too long", {{5, 0, false, 0}, {900'004, 0, false, 0}, {900'005, 0, false, 1}}},
        {"sound after the question withdraws it",
         {{0, 0, false, 0}, {900'000, 0, false, 1}, {900'500, 0.5f, false, 2}, {901'000, 0.5f, false, 0}}},
        {"sound with nothing asked", {{0, 0, false, 0}, {10, 1.0f, false, 0}}},
        {"reset without a stored question", {{0, 0, false, 0}, {900'000, 0, false, 1}, {900'001, 0, true, 0}}},
        {"reset with a stored question", {{0, 0, false, 0}, {900'000, 0, false, 1}, {900'001, 0, true, 2}}, true},
        {"a reset restarts timing from the next update",
         {{0, 0, false, 0},
          {800'000, 0, true, 0},
          {1'000'000, 0, false, 0},
          {1'899'999, 0, false, 0},
          {1'900'000, 0, false, 1}}},
        {"time running backwards counts as no quiet", {{500, 0, false, 0}, {100, 0, false, 0}}},
    };
    for (const auto& c : cases) {
        QuietWatch w;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const auto& s = c.steps[i];
            // A reset answers 2 only if a question was stored, whereas sound after asking answers
            // 2 even without one.
            if (c.question_before_last && i + 1 == c.steps.size()) w.set_question("rec", "me", "tok");
            EXPECT_EQ(w.update(s.now, s.level, s.reset ? QuietWatch::Tick::Reset : QuietWatch::Tick::Measure), s.answer)
                << c.name << ", step " << i;
        }
    }
}

TEST(QuietWatch, ClicksAreAcceptedOnlyForTheOpenQuestion) {
    QuietWatch w;
    w.update(0, 0, QuietWatch::Tick::Measure);
    ASSERT_EQ(w.update(900'000, 0, QuietWatch::Tick::Measure), QuietWatch::Ask);
    w.set_question("rec", "me", "tok");

    // Recording, person and token must all match, and an absent value matches nothing. A refused
    // click leaves the question open for the right one.
    EXPECT_EQ(w.is_open_question(QuietWatch::Choice::KeepGoing, "rec", "me", "other", 900'100), QuietWatch::NotOpen);
    EXPECT_EQ(w.is_open_question(QuietWatch::Choice::KeepGoing, std::nullopt, "me", "tok", 900'100),
              QuietWatch::NotOpen);
    EXPECT_EQ(w.is_open_question(QuietWatch::Choice::KeepGoing, "rec", std::nullopt, "tok", 900'100),
              QuietWatch::NotOpen);
    EXPECT_EQ(w.is_open_question(QuietWatch::Choice::KeepGoing, "rec2", "me", "tok", 900'100), QuietWatch::NotOpen);
    EXPECT_TRUE(w.question().has_value());

    EXPECT_EQ(w.is_open_question(QuietWatch::Choice::KeepGoing, "rec", "me", "tok", 1'000'000), QuietWatch::KeepGoing);
    EXPECT_FALSE(w.question().has_value());
    // A new quiet stretch starts at the click.
    EXPECT_EQ(w.update(1'899'999, 0, QuietWatch::Tick::Measure), QuietWatch::Nothing);
    EXPECT_EQ(w.update(1'900'000, 0, QuietWatch::Tick::Measure), QuietWatch::Ask);
    // Answered already: the same click again is not for an open question.
    EXPECT_EQ(w.is_open_question(QuietWatch::Choice::End, "rec", "me", "tok", 1'900'001), QuietWatch::NotOpen);

    // The Ask at 1,900,000 alone opened nothing to click on; a click can match again once the new
    // question is stored.
    w.set_question("rec", "me", "tok2");
    EXPECT_EQ(w.is_open_question(QuietWatch::Choice::End, "rec", "me", "tok2", 1'900'002), QuietWatch::End);
    // Ending clears the timing as well, where KeepGoing started a new stretch.
    EXPECT_FALSE(w.started());
    EXPECT_FALSE(w.told());
}

TEST(QuietWatch, TheProcessHasOneWatch) { EXPECT_EQ(&quiet_watch(), &quiet_watch()); }

}  // namespace
}  // namespace velto::core::audio
