/*
 * Hands made-up stored records, one call at a time, to the walkers that drop, lock or unlock
 * notes, then checks what the walk object has gathered. No store is opened here: a walker sorts a
 * record into planned removals, rewrites or ids, and the walk carries that state from one call to
 * the next. The last test covers the lookup for detail copies, which needs no walk.
 */
#include "core/bridge/copy_walkers.h"

#include <gtest/gtest.h>

#include "core/sync/detail_copies.h"

namespace velto::core::bridge {
namespace {

store::Stored rec(std::string key, std::string body, std::uint16_t status = 200) {
    return {std::move(key), status, "application/json", std::move(body), 42};
}

const std::string kLock = R"({"reason":"free_history"})";

TEST(CopyWalkers, DropCopiesNamesTheNotesEachRewriteRemoved) {
    DropCopiesWalk walk;
    // The key says B and the caller asked for b: the match ignores case, and note_id gives the id
    // as it was asked for. The next key, bc, merely starts with b and stays.
    drop_copies_walker({"a", "b"}, walk, rec("/v1/recordings/B/detail", "{}"));
    drop_copies_walker({"a", "b"}, walk, rec("/v1/recordings/bc", "{}"));
    drop_copies_walker({"a", "b"}, walk, rec("/v1/recordings?limit=1|w", R"({"items":[{"id":"b"},{"id":"c"}]})"));
    ASSERT_EQ(walk.removals.size(), 1u);
    EXPECT_EQ(walk.removals[0].key, "/v1/recordings/B/detail");
    EXPECT_EQ(walk.removals[0].note_id, "b");
    ASSERT_EQ(walk.rewrites.size(), 1u);
    EXPECT_EQ(walk.rewrites[0].record, rec("/v1/recordings?limit=1|w", R"({"items":[{"id":"c"}]})"));
    EXPECT_EQ(walk.rewrites[0].removed_notes, std::vector<std::string>{"b"});
}

TEST(CopyWalkers, LockDefersDayListsAndCollectsActionItems) {
    const std::vector<LockEntry> marks{{"n1", nlohmann::json::parse(kLock)}};
    const std::vector<std::string> ids{"n1"};
    LockNotesWalk walk;
    // The day list is set aside, not rewritten, because t1 is tied to the locked note only by the
    // action item in the next record.
    lock_notes_walker(marks, ids, walk, rec("/v1/me/today", R"({"followups":[{"id":"t1"}]})"));
    lock_notes_walker(marks, ids, walk, rec("/v1/action-items", R"({"items":[{"id":"t1","recordingId":"N1"}]})"));
    lock_notes_walker(marks, ids, walk, rec("/v1/recordings/n1/transcript", "{}"));
    lock_notes_walker(marks, ids, walk, rec("/v1/me", "{}"));
    EXPECT_EQ(walk.day_lists.size(), 1u);
    EXPECT_EQ(walk.action_items, std::set<std::string>{"t1"});
    EXPECT_EQ(walk.rewrites.size(), 1u);
    EXPECT_EQ(walk.removals.size(), 1u);

    // Without marks a day list is still set aside, while the notes list needs no rewrite.
    LockNotesWalk none;
    lock_notes_walker({}, {}, none, rec("/v1/me/today", R"({"followups":[{"id":"t1"}]})"));
    lock_notes_walker({}, {}, none, rec("/v1/recordings", R"({"items":[{"id":"n1"}]})"));
    EXPECT_EQ(none.day_lists.size(), 1u);
    EXPECT_TRUE(none.rewrites.empty());
    EXPECT_TRUE(none.action_items.empty());
}

TEST(CopyWalkers, UnlockRemovesOnlyStoredRefusals) {
    UnlockNotesWalk walk;
    // A readable detail stays. The stored 403 below is what goes, although its key spells the id
    // N1.
    unlock_notes_walker({"n1"}, walk, rec("/v1/recordings/n1/detail", R"({"recording":{}})"));
    unlock_notes_walker({"n1"}, walk, rec("/v1/recordings/N1/detail", R"({"error":"note_locked_free_history"})", 403));
    unlock_notes_walker({"n1"}, walk, rec("/v1/recordings", R"({"items":[{"id":"n1","locked":{}}]})"));
    EXPECT_EQ(walk.stale_answers, std::vector<std::string>{"/v1/recordings/N1/detail"});
    ASSERT_EQ(walk.rewrites.size(), 1u);
    EXPECT_EQ(walk.rewrites[0].record.body, R"({"items":[{"id":"n1"}]})");
}

TEST(CopyWalkers, DetailCopyQuestion) {
    // This lookup is exact about case: B in the set does not answer for b.
    const std::set<std::string, std::less<>> with_copy{"a", "B"};
    EXPECT_TRUE(sync::has_detail_copy(with_copy, "a"));
    EXPECT_FALSE(sync::has_detail_copy(with_copy, "b"));
}

}  // namespace
}  // namespace velto::core::bridge
