#include "core/recorder_keys/key_marks.h"

#include <gtest/gtest.h>

#include "tests/support/faulty_file_ops.h"
#include "tests/support/memory_key_store.h"
#include "tests/support/temp_dir.h"

namespace velto::core::recorder_keys {
namespace key_marks_test {

namespace fs = std::filesystem;
using Op = test::FaultyFileOps::Op;

const std::string P = "0f7cb0a6fe5494ca2edec485becd86d7";
const std::string Q = "1111111111111111aaaaaaaaaaaaaaaa";
const std::string R = "AABBCCDDEEFF";
const std::string F = "0123456789abcdef";
const std::string M = "ab12";

TEST(KeyMarkItems, AreFiledOnceAndOnlyWithPartsOfTheirForm) {
    auto store = std::make_shared<test::MemoryKeyStore>();
    KeyStoreHandle handle(store);
    EXPECT_TRUE(key_marks::mark_accepted(handle, P, R, M));
    EXPECT_TRUE(key_marks::mark_accepted(handle, P, R, M));  // already there
    EXPECT_TRUE(key_marks::mark_accepted(handle, P, R, "cd34"));
    EXPECT_FALSE(key_marks::mark_accepted(handle, P, R, "AB12"));
    EXPECT_FALSE(key_marks::mark_accepted(handle, P, "aabbccddeeff", M));
    EXPECT_TRUE(key_marks::mark_cleared(handle, P, R, Q));
    EXPECT_TRUE(key_marks::mark_takeover(handle, P, R, Q));
    EXPECT_FALSE(key_marks::mark_cleared(handle, P, R, P));
    EXPECT_FALSE(key_marks::mark_takeover(handle, P, R, P));
    EXPECT_EQ(store->items().size(), 4u);
    EXPECT_EQ(store->value("accepted." + P + "." + R + "." + M), "1");
    EXPECT_EQ(store->value("cleared." + P + "." + R + "." + Q), "1");

    EXPECT_EQ(key_marks::accepted_marks(*store, P, R), (std::set<std::string>{"ab12", "cd34"}));
    EXPECT_EQ(key_marks::accepted_marks(*store, Q, R), std::set<std::string>{});
    EXPECT_FALSE(key_marks::accepted_marks(*store, P, "nope"));
    store->fail_put = true;
    EXPECT_FALSE(key_marks::mark_accepted(handle, P, R, "ef56"));
    store->fail_list = true;
    EXPECT_FALSE(key_marks::accepted_marks(*store, P, R));
}

TEST(KeyMarkItems, SetWalks) {
    const std::set<std::string> all{"a", "b", "c", "d"};
    EXPECT_EQ(key_marks::others_not_covered(all, {"a"}, {"c"}, {"x"}), (std::vector<std::string>{"b", "d"}));
    EXPECT_EQ(key_marks::others_covered_not_excluded(all, {"a", "b", "x"}, {"b"}), (std::vector<std::string>{"a"}));
}

class KeyNotesTest : public ::testing::Test {
protected:
    test::TempDir dir{"velto-key-notes"};
    fs::path file = dir / std::string(kKeyNotesFile);
    test::FaultyFileOps ops;
    std::chrono::system_clock::time_point now = std::chrono::system_clock::time_point(std::chrono::seconds(1700000000));
    KeyNotes::Clock clock = [this] { return now; };
    std::unique_ptr<KeyNotes> notes = std::make_unique<KeyNotes>(file, ops, clock);
    void restart() { notes = std::make_unique<KeyNotes>(file, ops, clock); }
};

TEST_F(KeyNotesTest, TakeoverRefusalIsNotedOnceAcrossRestartsAndAFailedWriteAnswersFalse) {
    EXPECT_TRUE(notes->note_takeover_refusal(P, R, M));
    const auto reads = ops.count(Op::Read);
    EXPECT_FALSE(notes->note_takeover_refusal(P, R, M));
    EXPECT_EQ(ops.count(Op::Read), reads);  // the run's note answers, the file is not read
    restart();
    EXPECT_FALSE(notes->note_takeover_refusal(P, R, M));
    EXPECT_EQ(test::read_text(file), P + "|" + R + "|" + M + "\n");
    EXPECT_FALSE(notes->note_takeover_refusal(P, R, "nope"));

    ops.fail(Op::Append, std::string(kKeyNotesFile));
    EXPECT_FALSE(notes->note_takeover_refusal(Q, R, M));
    EXPECT_TRUE(notes->has_takeover_refusal(Q, R, M));  // held for this run
    EXPECT_GE(ops.count(Op::Append), 1u);
}

TEST_F(KeyNotesTest, LatestOfErrAndSentDecidesRefusal) {
    struct Case {
        std::vector<std::string> steps;
        bool refused;
    };
    const std::vector<Case> cases{
        {{}, false}, {{"err"}, true}, {{"err", "sent"}, false}, {{"err", "sent", "err"}, true}, {{"sent"}, false},
    };
    for (const auto& c : cases) {
        fs::remove(file);
        restart();
        std::string trace;
        for (const auto& s : c.steps) {
            trace += s + ",";
            EXPECT_TRUE(s == "err" ? notes->note_err(P, R, F) : notes->note_sent(P, R, F)) << trace;
        }
        EXPECT_EQ(notes->is_refused_key(P, R, F), c.refused) << trace;
        restart();
        EXPECT_EQ(notes->is_refused_key(P, R, F), c.refused) << "after restart: " << trace;
    }
    // A sent note with no err before it writes nothing.
    fs::remove(file);
    restart();
    EXPECT_TRUE(notes->note_sent(P, R, F));
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(KeyNotesTest, ATornLastLineGetsItsLineFeedAndAnUnreadableFileIsMovedAside) {
    test::write_text(file, "whatever\r\nhalf a line");
    EXPECT_TRUE(notes->note_newer(P, R, F));
    EXPECT_EQ(test::read_text(file), "whatever\r\nhalf a line\nnewer|" + P + "|" + R + "|" + F + "\n");
    EXPECT_TRUE(notes->note_newer(P, R, F));  // in the file already: not written again
    restart();
    EXPECT_TRUE(notes->has_newer_note(P, R, F));

    test::write_text(file, "bad \xff bytes\n");
    restart();
    EXPECT_FALSE(notes->append_note_line("x"));  // unreadable: nothing written over it
    EXPECT_FALSE(notes->has_newer_note(P, R, F));
    EXPECT_TRUE(notes->note_newer(P, R, F));
    EXPECT_TRUE(notes->moved_aside());
    EXPECT_EQ(test::read_text(file), "newer|" + P + "|" + R + "|" + F + "\n");
    EXPECT_EQ(test::unreadable_copies(dir.path()).size(), 1u);
}

TEST_F(KeyNotesTest, EraseNoteTime) {
    const std::string base = "own|" + P + "|" + R + "|" + M;
    struct Case {
        std::string file;
        std::optional<std::int64_t> time;
    };
    const std::vector<Case> cases{
        {"", std::nullopt},
        {base + "|12\n" + base + "|999999999999\n", 999999999999},
        {base + "|5\n" + base + "\n", std::nullopt},  // one without a time
        {base + "|1234567890123\n", std::nullopt},    // 13 digits
        {base + "|12ab\n", std::nullopt},
        {base + "x|12\n", std::nullopt},  // another key
    };
    for (const auto& c : cases) {
        test::write_text(file, c.file);
        restart();
        EXPECT_EQ(notes->erase_note_time(P, R, M), c.time) << c.file;
    }
    fs::remove(file);
    restart();
    EXPECT_TRUE(notes->note_erase(P, R, M));
    EXPECT_EQ(notes->erase_note_time(P, R, M), 1700000000);
    EXPECT_EQ(test::read_text(file), base + "|1700000000\n");

    // Before 1970 the line has no time, so the erase time is none; a failed write still holds for the run.
    now = std::chrono::system_clock::time_point(std::chrono::seconds(-5));
    ops.fail(Op::Append, std::string(kKeyNotesFile));
    EXPECT_FALSE(notes->note_erase(P, R, M));
    EXPECT_EQ(notes->erase_note_time(P, R, M), std::nullopt);
}

}  // namespace key_marks_test
}  // namespace velto::core::recorder_keys
