/*
 * Checks the process-wide lists and flags about recordings: ids deleted during an upload, claims,
 * waits for agreement, the upload note and the notice still owed. They outlive a single test, so
 * the fixture clears the lists before and after each one.
 */
#include "core/meeting/lists.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/meeting/claims.h"

namespace velto::core::meeting {
namespace {

class ListsTest : public testing::Test {
protected:
    ListsTest() { reset_lists_for_tests(); }
    ~ListsTest() override { reset_lists_for_tests(); }
};

TEST_F(ListsTest, TheDeletedDuringUploadListKeepsTheLatest256OnceEach) {
    // 257 ids go in, one more than the list holds, so rec-0 drops out and rec-1 becomes the
    // oldest.
    for (int i = 0; i < 257; ++i) mark_deleted_while_uploading("rec-" + std::to_string(i));
    EXPECT_FALSE(deleted_while_uploading("rec-0"));
    EXPECT_TRUE(deleted_while_uploading("rec-1"));
    EXPECT_TRUE(deleted_while_uploading("rec-256"));
    mark_deleted_while_uploading("rec-1");  // listed already: the oldest stays
    EXPECT_TRUE(deleted_while_uploading("rec-1"));
    forget_deleted_while_uploading("rec-1");
    EXPECT_FALSE(deleted_while_uploading("rec-1"));
}

TEST_F(ListsTest, ClaimsAgreementNotesAndTheCantOpenNotice) {
    {
        // The claim lasts as long as first does; after the block the same id can be claimed again.
        auto first = claim_recording("rec-1");
        ASSERT_TRUE(first);
        EXPECT_FALSE(claim_recording("rec-1"));
    }
    EXPECT_TRUE(claim_recording("rec-1"));

    add_awaiting_agree("rec-1");
    add_awaiting_agree("rec-2");
    forget_set_aside("rec-1");
    forget_set_aside("rec-9");
    EXPECT_EQ(awaiting_agree(), std::vector<std::string>{"rec-2"});

    const auto t0 = std::chrono::steady_clock::time_point(std::chrono::seconds(100));
    keep_upload_note("ann", "up-1", t0);
    // One note is kept: the later one replaces it, owner and time included.
    keep_upload_note("bob", "up-2", t0 + std::chrono::seconds(5));
    const auto note = stored_upload_note();
    ASSERT_TRUE(note);
    EXPECT_EQ(note->text, "up-2");
    EXPECT_EQ(note->owner, "bob");
    EXPECT_EQ(note->stored_at, t0 + std::chrono::seconds(5));

    cant_open_notice_owed().store(true);
    std::atomic<int> shown{0};
    // exchange hands the old true to one thread only, where a load followed by a store could let
    // both count it.
    std::thread a([&] { shown += cant_open_notice_owed().exchange(false) ? 1 : 0; });
    std::thread b([&] { shown += cant_open_notice_owed().exchange(false) ? 1 : 0; });
    a.join();
    b.join();
    EXPECT_EQ(shown.load(), 1);
}

}  // namespace
}  // namespace velto::core::meeting
