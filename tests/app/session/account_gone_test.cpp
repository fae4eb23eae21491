/*
 * Checks GoneAccounts, which keeps deleted accounts in memory and as mark files on disk, and
 * RemovalQueue, which hands deleted ids over for removal. Marking and naming work against each
 * other: naming an account again cancels its mark and raises a count, and a mark requested with an
 * older count is refused. Both classes signal through a StoredWake, which keeps a signal until a
 * wait takes it. The crash case writes the files by hand and loads them into a second
 * GoneAccounts.
 */
#include "app/session/account_gone.h"

#include <gtest/gtest.h>

#include "core/base/log.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace velto::app::session {
namespace {

namespace fs = std::filesystem;
using test::read_text;
using test::TempDir;
using test::write_text;

constexpr const char* kId = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr const char* kIdUpper = "0F8FAD5B-D9CB-469F-A165-70867728950E";

class GoneTest : public ::testing::Test {
protected:
    TempDir dir;
    // The declaration order matters: gone is built from dir and wake, so both must come before it.
    std::shared_ptr<StoredWake> wake = std::make_shared<StoredWake>();
    GoneAccounts gone{dir.path(), wake};
    fs::path marks = dir / "accounts-deleted";
    fs::path pending(const std::string& id) { return marks / (id + ".pending"); }
};

TEST_F(GoneTest, MarkHonoursTheNamingCount) {
    velto::test::LogCapture logs;
    // Taken before the naming, like a deletion answer that was already on its way. The naming
    // raises the count from 0 to 1, so the mark that carries 0 is refused; with a fresh count it
    // succeeds.
    const auto count = gone.naming_count(kId);
    gone.named_again(kId);
    EXPECT_FALSE(gone.mark(kId, count));
    EXPECT_TRUE(logs.contains("came after its person was named again: not marked"));
    EXPECT_FALSE(fs::exists(pending(kId)));

    EXPECT_TRUE(gone.mark(kId, gone.naming_count(kId)));
    EXPECT_EQ(read_text(pending(kId)), kId);
    EXPECT_TRUE(gone.mark_in_force(kId));
    EXPECT_TRUE(gone.is_gone(kId));
    EXPECT_EQ(gone.to_remove(), std::vector<std::string>{kId});
}

TEST_F(GoneTest, LetterCaseOfMarksAndNamings) {
    // is_marked ignores letter case, while mark_file_holds compares the exact spelling that was
    // written.
    ASSERT_TRUE(gone.write_mark(kIdUpper));
    EXPECT_TRUE(gone.is_marked(kId));
    EXPECT_TRUE(gone.mark_file_holds(kIdUpper));
    EXPECT_FALSE(gone.mark_file_holds(kId));
    EXPECT_TRUE(gone.mark_in_force(kIdUpper));

    // Named in lower case, yet it cancels the upper-case mark, and both spellings share one count.
    gone.named_again(kId);
    EXPECT_FALSE(gone.mark_in_force(kIdUpper));
    EXPECT_FALSE(gone.is_gone(kIdUpper));
    EXPECT_EQ(gone.naming_count(kIdUpper), 1u);
}

TEST_F(GoneTest, NamingAgainCancelsTheMarkOnDisk) {
    ASSERT_TRUE(gone.write_mark(kId));
    gone.named_again(kId);
    EXPECT_FALSE(fs::exists(pending(kId)));
    EXPECT_FALSE(fs::exists(marks / (std::string(kId) + ".void")));
    EXPECT_TRUE(gone.marks_on_disk().empty());
    // A wait of 0 ms succeeds just when a wake is already stored. Naming an account that has no
    // mark stores none.
    EXPECT_TRUE(wake->wait_for(std::chrono::milliseconds(0)));
}

TEST_F(GoneTest, OnlyAccountIdsAreMarked) {
    // One character short, one too long, and the right length with a "g", which is no hex digit.
    for (std::string bad :
         {std::string(kId).substr(1), std::string(kId) + "0", std::string("g") + std::string(kId).substr(1)}) {
        EXPECT_FALSE(gone.write_mark(bad)) << bad;
        gone.named_again(bad);
        EXPECT_EQ(gone.naming_count(bad), 0u);
    }
    EXPECT_FALSE(fs::exists(marks));
}

TEST_F(GoneTest, UnwritableMarkStillCountsAsGoneButIsNotRemoved) {
    // A plain file at this path keeps the folder from being created, so the write has to fail.
    write_text(dir / "accounts-deleted", "a file where the folder should be");
    EXPECT_FALSE(gone.write_mark(kId));
    EXPECT_TRUE(gone.is_gone(kId));
    // Removal needs the mark on disk; being known as gone in memory is not enough.
    EXPECT_TRUE(gone.to_remove().empty());

    fs::remove(dir / "accounts-deleted");
    // Writes the mark that memory still holds, now that the path is free.
    gone.retry_writes();
    EXPECT_TRUE(gone.mark_in_force(kId));
}

TEST_F(GoneTest, NamingWithoutAMarkOnlyCounts) {
    gone.named_again(kId);
    EXPECT_EQ(gone.naming_count(kIdUpper), 1u);
    EXPECT_FALSE(fs::exists(dir / "accounts-restored"));
    EXPECT_FALSE(wake->wait_for(std::chrono::milliseconds(0)));
}

TEST_F(GoneTest, WhatACrashLeavesOnDisk) {
    const std::string other = "1f8fad5b-d9cb-469f-a165-70867728950e";
    const std::string third = "2f8fad5b-d9cb-469f-a165-70867728950e";
    write_text(pending(kId), kId);      // a mark alone
    write_text(pending(other), other);  // a mark with its cancel beside it
    write_text(dir / "accounts-restored" / (other + ".void"), other);
    write_text(marks / (third + ".void"), third);         // a cancel alone
    write_text(marks / (third + ".pending.tmp"), third);  // an interrupted write

    velto::test::LogCapture logs;
    GoneAccounts restarted{dir.path()};
    restarted.load_marks();
    // Of the three ids just kId counts: other was cancelled, and third never had a finished mark.
    EXPECT_TRUE(logs.contains("1 deleted account(s) marked by an earlier run: kept until the API says so again"));
    EXPECT_FALSE(fs::exists(pending(other)));
    EXPECT_FALSE(fs::exists(dir / "accounts-restored" / (other + ".void")));
    // A mark from an earlier run does not act by itself; write_mark in this run puts it in force.
    EXPECT_FALSE(restarted.is_gone(kId));
    EXPECT_TRUE(restarted.to_remove().empty());

    EXPECT_TRUE(restarted.write_mark(third));  // the stray cancel goes first
    EXPECT_FALSE(fs::exists(marks / (third + ".void")));
    EXPECT_TRUE(restarted.write_mark(kId));
    // third was marked first but comes second in the list.
    EXPECT_EQ(restarted.to_remove(), (std::vector<std::string>{kId, third}));
}

TEST_F(GoneTest, MarkFilesThatHoldNoMark) {
    ASSERT_TRUE(gone.write_mark(kId));
    const std::string other = "1f8fad5b-d9cb-469f-a165-70867728950e";
    // The content must be the id and nothing else: a trailing line break or another account's id
    // voids the mark.
    for (const auto& content : {std::string(kId) + "\n", other}) {
        write_text(pending(kId), content);
        EXPECT_FALSE(gone.mark_in_force(kId)) << content;
    }
    fs::remove(pending(kId));
    // The path exists but is a directory, so a mere existence check would wrongly accept it.
    fs::create_directories(pending(kId));
    EXPECT_FALSE(gone.mark_in_force(kId));
}

TEST(GoneWithoutFolder, KeepsEverythingInMemory) {
    GoneAccounts gone;
    // False because nothing reached a disk, although the account counts as gone from here on.
    EXPECT_FALSE(gone.write_mark(kId));
    EXPECT_TRUE(gone.is_gone(kId));
    gone.named_again(kId);
    EXPECT_EQ(gone.naming_count(kId), 0u);
    EXPECT_TRUE(gone.marks_on_disk().empty());
}

TEST(RemovalQueue, HandOverWakesOnce) {
    auto wake = std::make_shared<StoredWake>();
    RemovalQueue queue(wake);
    queue.queue_deleted(kId);
    queue.queue_deleted(kIdUpper);
    EXPECT_EQ(queue.latest(), kIdUpper);
    EXPECT_FALSE(queue.latest_done());
    queue.finish_latest(kIdUpper);
    EXPECT_TRUE(queue.latest_done());
    // Finishing the latest id does not take it off the waiting list, and the two spellings stay
    // separate entries in the order they came.
    EXPECT_EQ(queue.take_waiting(), (std::vector<std::string>{kId, kIdUpper}));
    EXPECT_TRUE(wake->wait_for(std::chrono::milliseconds(0)));
    // Two hand-overs left a single stored wake, and the wait before this one used it up.
    EXPECT_FALSE(wake->wait_for(std::chrono::milliseconds(0)));
}

}  // namespace
}  // namespace velto::app::session
