#include "core/dictation_totals/totals_file.h"

#include <gtest/gtest.h>

#include "core/base/log.h"
#include "tests/support/faulty_file_ops.h"
#include "tests/support/heap_use.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace velto::core::dictation_totals {
namespace {

namespace fs = std::filesystem;
using history::HistoryItem;
using Op = test::FaultyFileOps::Op;

HistoryItem dictation(std::string text, std::uint64_t duration_ms = 1000, std::optional<std::string> app = std::nullopt,
                      std::uint64_t at_ms = 86'400'000) {
    return {at_ms, std::move(text), duration_ms, std::move(app), std::nullopt};
}

TEST(TotalsCount, WordsTimeAppsAndDays) {
    Totals t;
    t.count(dictation(""), 0);
    EXPECT_EQ(t.dictations, 1u);
    EXPECT_EQ(t.words, 0u);
    EXPECT_EQ(t.days, (std::vector<std::string>{"1970-01-02"}));
    EXPECT_EQ(t.version, 1u);

    t.count(dictation("one two\tthree\u3000four\u00a0five six seven eight nine ten eleven twelve", 0, " Mail "), 0);
    EXPECT_EQ(t.words, 12u);
    EXPECT_EQ(t.spoken_ms, 1000u);  // the first one, of no words
    EXPECT_EQ(t.timed_words, 0u);
    EXPECT_EQ(t.apps.at("Mail"), 12u);

    t.count(dictation("a b", 500, std::string(100, 'x')), 0);
    EXPECT_EQ(t.apps.at(std::string(80, 'x')), 2u);
    EXPECT_EQ(t.spoken_ms, 1500u);
    EXPECT_EQ(t.timed_words, 2u);
    t.count(dictation("words", 1, "   "), 0);
    EXPECT_EQ(t.apps.size(), 2u);  // a blank name counts for no application

    Totals many;
    for (int i = 0; i < 200; ++i) many.apps["app" + std::to_string(i)] = 1;
    many.count(dictation("new one", 1, "newcomer"), 0);
    many.count(dictation("old", 1, "app7"), 0);
    EXPECT_EQ(many.apps.at(""), 2u);
    EXPECT_EQ(many.apps.at("app7"), 2u);
    EXPECT_FALSE(many.apps.contains("newcomer"));

    Totals saturated;
    saturated.words = UINT64_MAX;
    saturated.count(dictation("x"), 0);
    EXPECT_EQ(saturated.words, UINT64_MAX);
}

TEST(TotalsCount, DaysByOffsetAndTheLimit) {
    EXPECT_EQ(day_of(0, -60), "1969-12-31");
    EXPECT_EQ(day_of(0, 0), "1970-01-01");
    EXPECT_EQ(day_of(1'741'305'600'000, 0), "2025-03-07");
    EXPECT_EQ(day_of(1'741'305'600'000 - 1, 840), "2025-03-07");
    EXPECT_EQ(day_of(UINT64_MAX, 0), day_of((std::uint64_t{1} << 62) - 1, 0));

    Totals t;
    for (std::uint64_t d = 1; d <= 731; ++d) t.count(dictation("x", 1, std::nullopt, d * 86'400'000), 0);
    ASSERT_EQ(t.days.size(), 730u);
    EXPECT_EQ(t.days.front(), "1970-01-03");  // the earliest went
    const auto before = t.days;
    t.count(dictation("x", 1, std::nullopt, 0), 0);
    EXPECT_EQ(t.days, before);
    t.count(dictation("x", 1, std::nullopt, 400 * 86'400'000ull), 0);
    EXPECT_EQ(t.days, before);  // already there
}

TEST(TotalsFile, StemsAndJson) {
    EXPECT_EQ(file_stem_for("auth0|abc"), "id-auth0abc");
    EXPECT_EQ(file_stem_for(std::string(70, 'a')), "id-" + std::string(64, 'a'));
    EXPECT_EQ(file_stem_for("!!"), "unknown");
    Totals t;
    t.count(dictation("a b", 10, "App"), 0);
    t.seeded = true;
    EXPECT_EQ(
        to_json(t),
        R"({"version":1,"seeded":true,"dictations":1,"words":2,"spokenMs":10,"timedWords":2,"apps":{"App":2},"days":["1970-01-02"]})");
    auto back = core::base::from_text<Totals>(to_json(t));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, t);
    EXPECT_EQ(*core::base::from_text<Totals>(R"( [1,true,1,2,10,2,{"App":2},["1970-01-02"]] )"), t);
    EXPECT_EQ(core::base::from_text<Totals>(R"({"seeded":true,"other":[1]})")->seeded, true);
}

class TotalsFileTest : public ::testing::Test {
protected:
    test::TempDir dir{"velto-totals"};
    test::FaultyFileOps ops;
    fs::path folder = dir.path() / "dictation-totals";
    fs::path path = file_for(folder, "ann");
    std::vector<HistoryItem> history = {dictation("three words here"), dictation("two words")};
};

TEST_F(TotalsFileTest, ReadOrSeedByWhatTheFileHolds) {
    // Missing: seeded and saved.
    auto first = read_or_seed(path, history, 0, ops);
    EXPECT_EQ(first.source, TotalsSource::Seeded);
    EXPECT_EQ(first.totals.dictations, 2u);
    EXPECT_EQ(first.totals.words, 5u);
    EXPECT_EQ(test::read_text(path), to_json(first.totals));

    // Read as it is.
    Totals stored = first.totals;
    stored.dictations = 99;
    ASSERT_FALSE(save(path, stored, ops));
    EXPECT_EQ(read_or_seed(path, history, 0, ops).totals.dictations, 99u);

    // Not seeded: replaced by the seeded totals (values read are lost).
    stored.seeded = false;
    ASSERT_FALSE(save(path, stored, ops));
    auto reseeded = read_or_seed(path, history, 0, ops);
    EXPECT_EQ(reseeded.source, TotalsSource::Seeded);
    EXPECT_EQ(reseeded.totals.dictations, 2u);
    EXPECT_EQ(test::read_text(path), to_json(reseeded.totals));

    // Damaged: moved to .bak (replacing an older one) and recovered.
    for (const char* damaged : {"not json", R"({"words":-1})"}) {
        test::write_text(path, damaged);
        auto recovered = read_or_seed(path, history, 0, ops);
        EXPECT_EQ(recovered.source, TotalsSource::Recovered);
        EXPECT_EQ(test::read_text(folder / "id-ann.bak"), damaged);
        EXPECT_EQ(test::read_text(path), to_json(recovered.totals));
    }

    // Cannot be read now: seeded in memory, the file left alone.
    ops.fail(Op::Read, "id-ann.json");
    velto::test::LogCapture capture;
    auto unread = read_or_seed(path, history, 0, ops);
    EXPECT_TRUE(unread.unreadable);
    EXPECT_EQ(unread.source, TotalsSource::Seeded);
    EXPECT_TRUE(capture.contains("dictation totals cannot be read now: PermissionDenied"));
    EXPECT_EQ(ops.count(Op::Write, "id-ann"), 6u);  // the six saves above, none since
}

// A totals file larger than totals can be is not read: it is moved aside as a damaged one, for
// next to no memory, and the totals are recovered from the history.
TEST_F(TotalsFileTest, AFileLargerThanTotalsCanBeIsMovedAsideUnread) {
    fs::create_directories(folder);
    test::write_sparse(path, 100'000'000);
    velto::test::LogCapture capture;
    ReadOrSeed read;
    const auto use = test::heap_use_of([&] { read = read_or_seed(path, history, 0, ops); });
    EXPECT_EQ(read.source, TotalsSource::Recovered);
    EXPECT_EQ(read.totals.dictations, 2u);
    EXPECT_TRUE(capture.contains("dictation totals: the file is larger than the 262144 bytes it can hold"));
    EXPECT_EQ(fs::file_size(folder / "id-ann.bak"), 100'000'000u);
    EXPECT_EQ(test::read_text(path), to_json(read.totals));
    if (use) {
        EXPECT_LT(use->peak, 256u << 10);
    }
}

TEST_F(TotalsFileTest, RemovalsAndWhatIsLeft) {
    EXPECT_FALSE(files_left(path, ops));
    fs::create_directories(folder / "id-bob.json");
    for (const char* n : {"id-ann.json", "id-ann.bak", "id-bob.tmp", "id-bob.bak", "id-carol.json", "notes.txt"})
        test::write_text(folder / n, "{}");
    // A link named like a person's file is not a person's file (where links can be made).
    const bool linked = test::try_link(folder / "notes.txt", folder / "id-dan.json");
    EXPECT_TRUE(files_left(path, ops));
    remove_others(folder, "ann", ops);
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(folder)) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    std::vector<std::string> expected{"id-ann.bak", "id-ann.json", "id-bob.json", "notes.txt"};
    if (linked) expected.insert(expected.begin() + 3, "id-dan.json");
    EXPECT_EQ(left, expected);

    ops.fail(Op::Remove, "id-ann.json");
    velto::test::LogCapture capture;
    remove_for(folder, "ann", ops);
    EXPECT_TRUE(capture.contains("dictation totals not removed: PermissionDenied"));
    EXPECT_FALSE(fs::exists(folder / "id-ann.bak"));
    EXPECT_TRUE(files_left(path, ops));
    ops.heal();
    remove_files(path, ops);
    EXPECT_FALSE(files_left(path, ops));
}

// Only names of the totals' own grammar are someone else's totals; a linked folder is the person's.
TEST_F(TotalsFileTest, OthersAreOnlyNamesOfTheTotalsGrammarAndALinkedFolderIsLeftAlone) {
    fs::create_directories(folder);
    const char* theirs[] = {"budget.json", "notes.bak", "thesis.tmp", "id-.json", "id-a b.json"};
    const char* velto_names[] = {"id-bob.json", "unknown.json", "id-bob.tmp-0123456789ab"};
    for (const char* n : theirs) test::write_text(folder / n, "mine");
    for (const char* n : velto_names) test::write_text(folder / n, "{}");
    velto::test::LogCapture capture;
    remove_others(folder, "ann", ops);
    for (const char* n : theirs) EXPECT_TRUE(fs::exists(folder / n)) << n;
    for (const char* n : velto_names) EXPECT_FALSE(fs::exists(folder / n)) << n;
    EXPECT_TRUE(capture.contains("dictation totals of others: removed 3 files"));

    const fs::path person = folder.parent_path() / "person";
    test::write_text(person / "id-bob.json", "mine");
    fs::remove_all(folder);
    if (!test::try_link(person, folder, true)) GTEST_SKIP() << "this system makes no symbolic link";
    remove_others(folder, "ann", ops);
    EXPECT_EQ(test::read_text(person / "id-bob.json"), "mine");
    EXPECT_TRUE(capture.contains("dictation totals of others: the folder is a link"));
}

}  // namespace
}  // namespace velto::core::dictation_totals
