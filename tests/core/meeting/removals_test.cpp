/*
 * Checks how a recording is removed when its files may refuse to go. A removal that cannot finish
 * is remembered by a mark in the recording's own record, else in removals.json, with memory as the
 * last resort. A later pass over the folder finishes what is owed, and listings hide such
 * recordings meanwhile. Ids have to be plain names before they become paths, and the folder of
 * accounts that are gone is wiped without following links.
 */
#include "core/meeting/removals.h"

#include <gtest/gtest.h>

#include "core/meeting/claims.h"
#include "core/meeting/lists.h"
#include "core/meeting/pending_meeting.h"
#include "tests/support/faulty_file_ops.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace velto::core::meeting::removals_test {
namespace {

namespace fs = std::filesystem;
using Op = test::FaultyFileOps::Op;

class RemovalsTest : public ::testing::Test {
protected:
    test::TempDir dir{"velto-removals"};
    fs::path folder = dir.path() / "user-ann";
    test::FaultyFileOps ops;

    // Removals kept in memory and the lists belong to the process and outlive a test; without the
    // reset an id such as r could still count as removed in the next one.
    RemovalsTest() {
        fs::create_directories(folder);
        reset_removals_for_tests();
        reset_lists_for_tests();
    }
    ~RemovalsTest() override { reset_removals_for_tests(); }

    void put_recording(const std::string& id, bool with_record = true) {
        test::write_text(folder / (id + ".velto-audio"), "audio");
        test::write_text(folder / (id + ".resume"), "{}");
        if (!with_record) return;
        PendingMeeting r;
        r.title = id;
        r.client_recording_id = id;
        r.owner_sub = "ann";
        ASSERT_TRUE(write_record(r, folder).has_value());
    }
    bool has(const std::string& name) const { return fs::exists(folder / name); }
    std::string removals() const { return has("removals.json") ? test::read_text(folder / "removals.json") : ""; }
};

TEST_F(RemovalsTest, RemovesEveryFileAndForgetsTheAgreementWait) {
    put_recording("r");
    add_awaiting_agree("r");
    test::LogCapture log;
    remove_recording(folder, "r", ops);
    for (auto name : {"r.velto-audio", "r.resume", "r.json"}) EXPECT_FALSE(has(name)) << name;
    EXPECT_TRUE(awaiting_agree().empty());
    // Nothing left to remove: nothing happens, nothing is logged.
    remove_recording(folder, "r", ops);
    EXPECT_TRUE(log.records().empty());
}

TEST_F(RemovalsTest, AudioThatWillNotGoIsRememberedWhereverItCanBe) {
    put_recording("r");
    // Only the audio refuses, so r.json could go. It has to stay all the same, because it carries
    // the mark.
    ops.fail(Op::Remove, "r.velto-audio");
    test::LogCapture log;
    remove_recording(folder, "r", ops);
    // Marked in its record, once: the second try logs nothing more.
    ASSERT_TRUE(read_record(folder, "r").has_value());
    EXPECT_TRUE(read_record(folder, "r")->removing);
    EXPECT_TRUE(log.contains("meeting r: its audio would not go yet; removed on a later pass"));
    const auto logged = log.records().size();
    remove_recording(folder, "r", ops);
    EXPECT_EQ(log.records().size(), logged);
    EXPECT_TRUE(saved_recordings(folder).empty());

    // The record cannot be written either: removals.json holds it, once after two failures.
    put_recording("second");
    ops.fail(Op::Write, "second.json");
    ops.fail(Op::Remove, "second.velto-audio");
    remove_recording(folder, "second", ops);
    // Two tries give one entry, in the file and in memory alike.
    remove_recording(folder, "second", ops);
    EXPECT_EQ(removals(), R"(["second"])");
    EXPECT_EQ(removals_in_memory().size(), 1u);
    EXPECT_TRUE(log.contains("meeting second: could not mark it as removed; kept in removals.json instead"));

    // Not even removals.json: the removal lives in memory, and listings skip it all the same.
    put_recording("third");
    ops.fail(Op::Write, "third.json");
    ops.fail(Op::Remove, "third.velto-audio");
    ops.fail(Op::Write, "removals.json");
    remove_recording(folder, "third", ops);
    EXPECT_TRUE(log.contains("meeting third: removals.json could not be written either; kept in memory"));
    EXPECT_EQ(removals(), R"(["second"])");
    // The file and memory are read together. r is not among them because its removal is marked in
    // its record.
    EXPECT_EQ(pending_removals(folder, ops), (std::vector<std::string>{"second", "third"}));
    // r is hidden by the mark in its record, second and third by the pending removals.
    EXPECT_TRUE(saved_recordings(folder).empty());

    // Once the files go, the pass finishes every owed removal and the last one deletes the file.
    ops.heal();
    // With the refusals lifted, one pass covers record marks, the file and memory.
    ASSERT_TRUE(apply_removals_in_folder(folder, ops).has_value());
    for (auto id : {"r", "second", "third"}) EXPECT_FALSE(has(std::string(id) + ".velto-audio")) << id;
    EXPECT_FALSE(has("removals.json"));
    EXPECT_TRUE(removals_in_memory().empty());
}

TEST_F(RemovalsTest, UnreadableRecordMarksNothing) {
    put_recording("r", false);
    // The record exists but cannot be read. The id does not go to removals.json instead, as it
    // does when a readable record cannot be written.
    test::write_text(folder / "r.json", "{damaged");
    ops.fail(Op::Remove, "r.velto-audio");
    test::LogCapture log;
    remove_recording(folder, "r", ops);
    EXPECT_TRUE(log.records().empty());
    EXPECT_FALSE(has("removals.json"));
}

TEST_F(RemovalsTest, RemovalsFileIsReadStrictlyAndOnlyForPlainNames) {
    struct Case {
        std::string text;
        std::vector<std::string> ids;
    };
    // White space may follow the list; other text after it voids the whole file, as does an object
    // in place of a list. Bad names are dropped one by one, so the last case keeps ok out of
    // seven.
    const Case cases[] = {
        {R"(["a","b"])", {"a", "b"}},
        {"[\"a\"] \r\n\t", {"a"}},
        {R"(["a"] and more)", {}},
        {R"({"a":1})", {}},
        {R"(["../x","a/b","a\\b","..",".","","ok"])", {"ok"}},
    };
    for (const auto& c : cases) {
        test::write_text(folder / "removals.json", c.text);
        EXPECT_EQ(pending_removals(folder, ops), c.ids) << c.text;
    }
}

TEST_F(RemovalsTest, AnIdThatIsNoPlainNameNeverTouchesAFileOutside) {
    // Joined to the folder, the id ../x would lead to exactly these files, one level up.
    test::write_text(dir.path() / "x.velto-audio", "outside");
    test::write_text(dir.path() / "x.json", "outside");
    test::write_text(folder / "removals.json", R"(["../x"])");
    ASSERT_TRUE(apply_removals_in_folder(folder, ops).has_value());
    // Called directly as well, since an id can reach these two without passing through
    // removals.json.
    remove_recording(folder, "../x", ops);
    remove_side_files(folder, "../x", ops);
    EXPECT_TRUE(fs::exists(dir.path() / "x.velto-audio"));
    EXPECT_TRUE(fs::exists(dir.path() / "x.json"));
    // The next write drops it.
    put_recording("r");
    // With r.json refusing the mark, the removal has to rewrite removals.json.
    ops.fail(Op::Write, "r.json");
    ops.fail(Op::Remove, "r.velto-audio");
    remove_recording(folder, "r", ops);
    EXPECT_EQ(removals(), R"(["r"])");
}

TEST_F(RemovalsTest, PassLeavesHeldRecordingsAndSkipsOtherFiles) {
    put_recording("held");
    put_recording("free");
    for (auto id : {"held", "free"}) {
        auto r = *read_record(folder, id);
        // The mark that a removal leaves when the audio would not go.
        r.removing = true;
        ASSERT_TRUE(write_record(r, folder).has_value());
    }
    test::write_text(folder / "removals.json", R"(["gone"])");
    {
        // The claim has to cover the whole pass; held keeps its audio although its record is
        // marked.
        auto claim = claim_recording("held");
        ASSERT_TRUE(apply_removals_in_folder(folder, ops).has_value());
    }
    EXPECT_TRUE(has("held.velto-audio"));
    EXPECT_FALSE(has("free.velto-audio"));
    // The owed id whose files are gone already is cleared; the file goes with it.
    EXPECT_FALSE(has("removals.json"));
    // A missing folder is an error, not a pass with nothing to do.
    EXPECT_FALSE(apply_removals_in_folder(folder / "missing", ops).has_value());
}

TEST_F(RemovalsTest, SideFilesGo) {
    for (auto s : {".tail", ".split-done", ".velto-audio.tail-pending", ".partial.velto-audio.tail-pending",
                   ".saving.tail-pending", ".json"})
        test::write_text(folder / ("r" + std::string(s)), "x");
    remove_side_files(folder, "r", ops);
    // The record is no side file. Together with the count of one below, this shows that the other
    // five went.
    EXPECT_TRUE(has("r.json"));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

TEST_F(RemovalsTest, GoneAccountsAreWipedWithoutFollowingALink) {
    const fs::path root = dir.path() / "meetings-pending";
    const fs::path outside = dir.path() / "outside";
    fs::create_directories(outside);
    test::write_text(outside / "keep.txt", "keep");
    fs::create_directories(root / "accounts-gone" / "user-x");
    test::write_text(root / "accounts-gone" / "user-x" / "a.velto-audio", "a");
    std::error_code linked;
    fs::create_directory_symlink(outside, root / "accounts-gone" / "user-x" / "link", linked);
    // Making links may need a right that the account lacks, as on Windows; the test is then
    // skipped instead of failing.
    if (linked) GTEST_SKIP() << "no links can be made here: " << linked.message();
    wipe_gone_accounts(root, ops);
    EXPECT_FALSE(fs::exists(root / "accounts-gone"));
    // The link inside was deleted, not walked, so its target keeps the file.
    EXPECT_TRUE(fs::exists(outside / "keep.txt"));

    // A link in its place goes as a link; a file as a file.
    fs::create_directory_symlink(outside, root / "accounts-gone");
    wipe_gone_accounts(root, ops);
    // symlink_status looks at the link itself; exists() on the path alone would ask about the
    // target.
    EXPECT_FALSE(fs::exists(fs::symlink_status(root / "accounts-gone")));
    EXPECT_TRUE(fs::exists(outside / "keep.txt"));
    test::write_text(root / "accounts-gone", "file");
    wipe_gone_accounts(root, ops);
    EXPECT_FALSE(fs::exists(root / "accounts-gone"));

    fs::create_directories(root / "accounts-gone");
    ops.fail(Op::RemoveTree, "accounts-gone");
    test::LogCapture log;
    wipe_gone_accounts(root, ops);
    EXPECT_TRUE(log.contains("part of the recordings of an account that is gone is left for the next wipe"));
}

}  // namespace
}  // namespace velto::core::meeting::removals_test
