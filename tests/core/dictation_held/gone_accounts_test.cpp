/*
 * Follows the held dictations of a deleted account from being set aside to being gone from disk.
 * set_aside_for_gone_account leaves a mark and moves the person's folder into "accounts-gone" when
 * deletion fails, and sweep_gone_accounts later finishes from what it finds there. Both return
 * true once nothing is left to delete, and the tests compare that answer with the folders on disk.
 * A second account's takes show that the deletion stays within the marked one.
 */
#include "core/dictation_held/gone_accounts.h"

#include <gtest/gtest.h>

#include "core/base/log.h"
#include "core/dictation_held/held_takes.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_sealer.h"

namespace velto::core::dictation_held {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kAnn = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
// Upper-case hex digits, so the id check is tried with both cases.
constexpr std::string_view kBen = "0F8FAD5B-D9CB-469F-A165-70867728950E";

// Real file work, except that nothing directly inside "accounts-gone" can be removed while `stuck`.
class StuckAsideOps final : public store::FileOps {
public:
    bool stuck = false;
    std::error_code remove_tree(const fs::path& path) override {
        // Compares the parent's name, so a folder moved to "accounts-gone/user-..." is refused,
        // while the person's folder in its usual place and "accounts-gone" itself can still be
        // removed.
        if (stuck && path.parent_path().filename() == kGoneFolderName)
            return std::make_error_code(std::errc::permission_denied);
        return FileOps::remove_tree(path);
    }
};

class GoneAccountsTest : public ::testing::Test {
protected:
    // Declared first because the members below build their paths from it; it is also destroyed
    // last, after everything that uses the folder.
    test::TempDir dir{"velto-held-gone"};
    test::TestSealer sealer{dir.path() / "keys" / "sealer.key"};
    StuckAsideOps ops;
    fs::path held = held_folder(dir.path() / "data");
    fs::path gone = held / "accounts-gone";

    // Takes for one id need different values of `at` to be told apart by time. A failed ASSERT
    // here ends only this helper, not the test that called it.
    void hold(std::string_view id, std::uint64_t at = 1) {
        ASSERT_TRUE(write_take(held, id, std::vector<float>{0.25f, -0.25f}, at, 1000, sealer, ops));
    }
};

TEST(GoneIds, OnlyMarksOfVeltoIds) {
    EXPECT_TRUE(is_velto_id(kAnn));
    EXPECT_TRUE(is_velto_id(kBen));
    // In order: one character short, an underscore for a dash, a non-hex letter, a dash one place
    // late at the right total length, and empty.
    for (std::string_view bad : {"7c9e6679-7425-40de-944b-e07fc1f90ae", "7c9e6679_7425-40de-944b-e07fc1f90ae7",
                                 "7c9e6679-7425-40de-944b-e07fc1f90aeg", "7c9e66797-425-40de-944b-e07fc1f90ae7", ""})
        EXPECT_FALSE(is_velto_id(bad)) << bad;
    // Just the first name counts: the others have a short id, no ".pending" ending, no mark form
    // at all, or the wrong prefix.
    const std::vector<fs::path> listing = {"/g/user-" + std::string(kAnn) + ".pending", "/g/user-abc.pending",
                                           "/g/user-" + std::string(kBen), "/g/notes.txt",
                                           "/g/x-" + std::string(kAnn) + ".pending"};
    EXPECT_EQ(gone_ids(listing), std::vector<std::string>{std::string(kAnn)});
}

TEST_F(GoneAccountsTest, AnIdOfAnotherFormTouchesNothing) {
    for (std::string_view id : {"7c9e6679-7425-40de-944b-e07fc1f90ae", "7c9e6679_7425-40de-944b-e07fc1f90ae7"}) {
        // A fresh capture in each round, so the message logged for the first id cannot satisfy the
        // check for the second.
        velto::test::LogCapture log;
        EXPECT_TRUE(set_aside_for_gone_account(held, id, ops)) << "no folder for it: nothing is left";
        EXPECT_TRUE(
            log.contains("dictations held for an account that is gone were not deleted: its id is not a velto id"));
        hold(id);
        EXPECT_FALSE(set_aside_for_gone_account(held, id, ops)) << "its takes are still there";
        EXPECT_EQ(list_takes(held, id, ops).size(), 1u);
        EXPECT_FALSE(fs::exists(gone));
    }
}

TEST_F(GoneAccountsTest, AnAccountWithoutTakesIsNotMarked) {
    hold(kBen);
    EXPECT_TRUE(set_aside_for_gone_account(held, kAnn, ops));
    EXPECT_FALSE(fs::exists(gone));
    EXPECT_EQ(list_takes(held, kBen, ops).size(), 1u);
}

TEST_F(GoneAccountsTest, AnAccountsTakesAreDeletedAndTheMarksWithThem) {
    hold(kAnn, 1);
    hold(kAnn, 2);
    hold(kBen);
    EXPECT_TRUE(set_aside_for_gone_account(held, kAnn, ops));
    EXPECT_FALSE(fs::exists(person_folder(held, kAnn)));
    EXPECT_FALSE(fs::exists(gone));
    EXPECT_EQ(list_takes(held, kBen, ops).size(), 1u);
    // The person may hold takes again afterwards.
    hold(kAnn, 3);
    // Exactly one: the two deleted takes have not come back, and no leftover mark hides the new
    // one.
    EXPECT_EQ(list_takes(held, kAnn, ops).size(), 1u);
}

TEST_F(GoneAccountsTest, WhatCannotBeDeletedWaitsUnderItsMarkForTheNextStart) {
    hold(kAnn);
    ops.stuck = true;
    {
        velto::test::LogCapture log;
        EXPECT_FALSE(set_aside_for_gone_account(held, kAnn, ops));
        EXPECT_TRUE(log.contains("dictations held for an account that is gone are left for the next start: "));
    }
    EXPECT_TRUE(fs::exists(gone_mark_path(held, kAnn)));
    // The move succeeded though the deletion did not, so the takes are already out of the person's
    // usual folder. The mark stays beside them until a sweep can delete both.
    EXPECT_TRUE(fs::exists(gone / ("user-" + std::string(kAnn))));
    EXPECT_TRUE(list_takes(held, kAnn, ops).empty());

    // The next start's sweep finishes it.
    ops.stuck = false;
    EXPECT_TRUE(sweep_gone_accounts(held, ops));
    EXPECT_FALSE(fs::exists(gone));
}

TEST_F(GoneAccountsTest, LeftoversGoAndOnlyVeltoMarksDeleteFolders) {
    hold("abc");
    test::write_text(gone / "notes.txt", "left over");
    test::write_text(gone / "user-abc.pending", "");
    // A folder with no mark of its own, and not empty: the sweep clears it with its contents.
    fs::create_directories(gone / "user-someone" / "inner");
    EXPECT_TRUE(sweep_gone_accounts(held, ops));
    EXPECT_FALSE(fs::exists(gone));
    // A mark of another id form never deletes that person's folder.
    EXPECT_EQ(list_takes(held, "abc", ops).size(), 1u);
}

TEST_F(GoneAccountsTest, AStartAfterTheMarkFinishesTheWork) {
    // A run that stopped after writing the mark, before the folder was moved aside.
    hold(kAnn);
    hold(kBen);
    // The mark is an empty file; its name alone tells the sweep whose folder to delete, here one
    // still in its usual place.
    test::write_text(gone_mark_path(held, kAnn), "");
    EXPECT_TRUE(sweep_gone_accounts(held, ops));
    EXPECT_FALSE(fs::exists(person_folder(held, kAnn)));
    EXPECT_FALSE(fs::exists(gone));
    EXPECT_EQ(list_takes(held, kBen, ops).size(), 1u);

    // "accounts-gone" as a plain file is removed; a missing one is a completed sweep.
    test::write_text(gone, "not a folder");
    EXPECT_TRUE(sweep_gone_accounts(held, ops));
    EXPECT_FALSE(fs::exists(gone));
    EXPECT_TRUE(sweep_gone_accounts(held, ops));
}

}  // namespace
}  // namespace velto::core::dictation_held
