/*
 * Checks the time zone offset worked out from a local and a UTC reading, then LoadedTotals, which
 * keeps one person's totals in memory over a file in the data folder, and last the command's JSON
 * answer. A history passed in seeds the totals when there is no file yet; after that each new
 * dictation is added and saved. The fixture's file operations count reads and can be made to fail,
 * which shows when memory answers and when the disk does.
 */
#include "app/totals/totals.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "core/base/log.h"
#include "tests/support/faulty_file_ops.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_sealer.h"

namespace velto::app::totals {
namespace {

namespace fs = std::filesystem;
namespace dt = core::dictation_totals;
using core::history::History;
using core::history::HistoryItem;
using Op = test::FaultyFileOps::Op;

TEST(UtcOffset, NearestQuarterHourWithinSixteenHours) {
    // The local reading is in minutes and the UTC one in milliseconds. The 59'999 added below puts
    // UTC in the last millisecond of its minute, so the seconds must be cut off and not rounded
    // up.
    const std::int64_t base = 29'000'000;  // minutes since 1970
    struct Case {
        std::int64_t local_minus_utc;
        std::int32_t offset;
    };
    // The difference is rounded before the range is checked: 7 goes to 0 and 8 to 15, and 961
    // still rounds down to 960 and is kept. -968 rounds to -975, which is beyond sixteen hours, so
    // it gives 0, as 17 hours does.
    for (const auto& c : {Case{60, 60}, Case{59, 60}, Case{-1, 0}, Case{7, 0}, Case{8, 15}, Case{-330, -330},
                          Case{840, 840}, Case{960, 960}, Case{961, 960}, Case{-968, 0}, Case{17 * 60, 0}})
        EXPECT_EQ(offset_from(base + c.local_minus_utc, static_cast<std::uint64_t>(base) * 60'000 + 59'999), c.offset)
            << c.local_minus_utc;
    // Local 10:00 read, then UTC 09:01 a moment later.
    EXPECT_EQ(offset_from(base + 600, static_cast<std::uint64_t>(base + 541) * 60'000), 60);
}

// The zone is set through TZ with POSIX zone rules, which only the Linux C library reads.
#ifndef _WIN32
TEST(UtcOffset, FollowsTheTimeZone) {
    // A later setenv may make this pointer stale, so the text is copied before the zone changes.
    const char* old = std::getenv("TZ");
    const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    struct Case {
        const char* tz;
        std::int32_t offset;
    };
    // POSIX writes the sign the other way round: "<+14>-14" is a zone 14 hours ahead of UTC, so
    // 840 minutes.
    for (const auto& c : {Case{"<+14>-14", 840}, Case{"<-01>1", -60}, Case{"UTC0", 0}, Case{"<+0530>-5:30", 330}}) {
        ::setenv("TZ", c.tz, 1);
        ::tzset();
        EXPECT_EQ(utc_offset_minutes(), c.offset) << c.tz;
    }
    // TZ belongs to the whole process, so the old value goes back, or the variable is removed if
    // there was none; otherwise later tests would run in the last zone.
    if (saved)
        ::setenv("TZ", saved->c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}
#endif

HistoryItem dictation(std::uint64_t at, std::string text = "one two three") {
    return {at, std::move(text), 1000, std::string("Slack"), std::nullopt};
}

class LoadedTotalsTest : public ::testing::Test {
protected:
    test::TempDir dir{"velto-loaded-totals"};
    test::FaultyFileOps ops;
    core::base::ManualClock clock;
    LoadedTotals totals{ops, clock};
    fs::path data = dir.path();
    fs::path ann_file = dt::file_for(totals_folder(data), "ann");

    // Counts reads of ann's file by name in whichever folder it lies, including attempts that find
    // no file.
    std::size_t reads() const { return ops.count(Op::Read, "id-ann.json"); }
};

TEST_F(LoadedTotalsTest, FirstDictationSeedsFromTheRestOfTheHistoryAndSaves) {
    std::vector<HistoryItem> history = {dictation(3), dictation(2), dictation(1)};
    // The counted item is already the front of the history. Seeding takes the other two and the
    // count adds this one, which makes 3; seeding from all of them would give 4.
    totals.count_dictation(data, "ann", history, history.front());
    EXPECT_EQ(totals.totals_for(data, "ann", history).dictations, 3u);
    auto on_disk = core::base::from_text<dt::Totals>(test::read_text(ann_file));
    ASSERT_TRUE(on_disk);
    EXPECT_EQ(on_disk->dictations, 3u);
    // Three dictations of three words each, all from Slack.
    EXPECT_EQ(on_disk->apps.at("Slack"), 9u);

    // Not this history's newest item (closed history, another person's): not counted.
    totals.count_dictation(data, "ann", {}, dictation(4));
    totals.count_dictation(data, "ann", history, dictation(4));
    EXPECT_EQ(totals.dictations_of(data, "ann", history), 3u);
}

TEST_F(LoadedTotalsTest, LoadsOncePerPersonAndRemovesFiles) {
    const std::vector<HistoryItem> history = {dictation(1)};
    EXPECT_EQ(totals.dictations_of(data, "ann", history), 1u);  // no file yet: made, seeded
    EXPECT_TRUE(fs::exists(ann_file));
    totals.totals_for(data, "ann", history);
    EXPECT_EQ(reads(), 1u);
    totals.totals_for(data, "bob", {});
    totals.totals_for(data, "ann", history);
    // Loading bob pushed ann out of memory, so asking for ann again costs a second read.
    EXPECT_EQ(reads(), 2u);

    // The same person's totals in another data folder are that folder's own, read from it.
    const fs::path other = dir / "other";
    EXPECT_EQ(totals.dictations_of(other, "ann", {}), 0u);
    totals.remove(data, "ann");  // not the loaded ones: only the files of this folder go
    EXPECT_EQ(totals.owner(), "ann");
    EXPECT_EQ(totals.dictations_of(data, "ann", history), 1u);  // the file is gone: seeded again
    // The other folder's file was the third read, and coming back to this folder the fourth.
    EXPECT_EQ(reads(), 4u);

    totals.remove(data, "bob");  // not loaded: ann's stay, bob's files go
    EXPECT_EQ(totals.owner(), "ann");
    EXPECT_FALSE(dt::files_left(dt::file_for(totals_folder(data), "bob")));
    totals.remove(data, "ann");
    // Removing the person who is loaded also empties memory, so nobody owns the totals afterwards.
    EXPECT_EQ(totals.owner(), std::nullopt);
    EXPECT_FALSE(dt::files_left(ann_file));
}

TEST_F(LoadedTotalsTest, AFileThatCannotBeReadIsNeverWrittenOverAndItsCountsAreKept) {
    // The 50 cannot come from the short history below, so it shows whether the stored counts
    // survived.
    dt::Totals stored = dt::seeded_from({}, 0);
    stored.dictations = 50;
    // save() returns an error, so false here means that the file was written.
    ASSERT_FALSE(dt::save(ann_file, stored));
    ops.fail(Op::Read, "id-ann.json");

    std::vector<HistoryItem> history = {dictation(1)};
    totals.count_dictation(data, "ann", history, history.front());
    history.insert(history.begin(), dictation(2));
    {
        velto::test::LogCapture capture;
        totals.count_dictation(data, "ann", history, history.front());
        EXPECT_TRUE(capture.contains("dictation totals not saved: PermissionDenied"));
    }
    // Only the two dictations counted since the failure are known; the 50 on disk cannot be seen
    // yet.
    EXPECT_EQ(totals.dictations_of(data, "ann", history), 2u);  // counted in memory
    EXPECT_EQ(test::read_text(ann_file), dt::to_json(stored));  // never written over

    ops.heal();
    history.insert(history.begin(), dictation(3));
    totals.count_dictation(data, "ann", history, history.front());
    // Once the file can be read its counts are joined with those in memory: 50 + 3 = 53.
    EXPECT_EQ(totals.dictations_of(data, "ann", history), 53u);  // what the file held and the three counted since
    EXPECT_EQ(core::base::from_text<dt::Totals>(test::read_text(ann_file))->dictations, 53u);
}

TEST(DictationTotalsCommand, AnswersNullBeforeSignInAndTheTotalsAfter) {
    test::TempDir dir{"velto-totals-command"};
    test::TestSealer sealer(dir / "key");
    auto app = state::make_app_state(core::service::Environment::Prod, dir.path());
    EXPECT_EQ(dictation_totals_answer(dictation_totals(*app)), "null");

    ASSERT_EQ(app->session->keep_session({"token", {"command-person", std::nullopt, std::nullopt}},
                                         session::CheckGeneration::No, 0, std::nullopt),
              session::KeepOutcome::Kept);
    // The session is kept without opening a history, so the test puts one into the record for the
    // same person.
    app->history->with([&](History& h) {
        h = History::load(dir / "dictations", std::string("command-person"), core::history::kHistoryLimit, sealer);
        ASSERT_TRUE(h.add({86'400'000, "hello world", 2000, std::string("Word"), std::nullopt}));
    });
    const auto answer = dictation_totals_answer(dictation_totals(*app));
    // Only the part before "days" is compared. Without that field find() gives npos, substr()
    // keeps the whole answer, and the comparison fails on the closing brace.
    EXPECT_EQ(
        answer.substr(0, answer.find(",\"days\"")),
        R"({"version":1,"seeded":true,"dictations":1,"words":2,"spokenMs":2000,"timedWords":2,"apps":{"Word":2})");
    EXPECT_EQ(totals_of(*app, "command-person"), 1u);
    // These totals are shared by the whole process and outlive the temporary folder, so this
    // person is removed before another test can meet them.
    loaded_totals().remove(dir.path(), "command-person");
}

}  // namespace
}  // namespace velto::app::totals
