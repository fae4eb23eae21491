/*
 * Follows a note from a locked answer to the stored copies and back. Small tests cover the pure
 * helpers that read answers and rewrite bodies; the fixture tests then run lock_notes_task and
 * unlock_notes_task on a store and compare what is left in it. The record notes:locked links the
 * two tasks: locking adds ids to it, and unlocking acts on ids found there. Bodies are compared as
 * text, so the order of members in the expected JSON counts.
 */
#include "core/bridge/locked_notes.h"

#include <thread>

#include "core/bridge/copy_keys.h"
#include "core/bridge/offline_copies.h"
#include "tests/core/bridge/copy_rig.h"

namespace velto::core::bridge::locked_notes_test {
namespace {

using Op = test::FaultyFileOps::Op;

// The same id in two spellings shows where case is ignored and where the stored spelling must be
// kept.
const std::string kId = "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee";
const std::string kUpper = "AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE";
// This is the lock state that results when a refusal carries no locked member of its own. The
// members stand in sorted order, as nlohmann::json writes them by default.
const std::string kDefaultLock = R"({"olderThanDays":30,"reason":"free_history"})";

TEST(LockMarks, AnswerAndItemTests) {
    EXPECT_TRUE(is_note_locked_answer(403, R"({"error":"note_locked_free_history"})"));
    EXPECT_FALSE(is_note_locked_answer(403, R"({"error":"other"})"));
    EXPECT_FALSE(is_note_locked_answer(401, R"({"error":"note_locked_free_history"})"));
    EXPECT_FALSE(is_note_locked_answer(403, "nope"));

    // An item with a lock for another reason, such as c, counts as unlocked. A numeric id and a
    // bare string are skipped.
    const auto items = nlohmann::json::parse(
        R"([{"id":"a"},{"id":"b","locked":{"reason":"free_history"}},{"id":"c","locked":{"reason":"x"}},{"id":1},"d"])");
    EXPECT_EQ(unlocked_item_ids(items), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(locked_answer_body(lock_state_of(R"({"error":"note_locked_free_history"})")),
              R"({"error":"note_locked_free_history","locked":{"olderThanDays":30,"reason":"free_history"}})");
}

TEST(LockMarks, ReadableNoteIds) {
    const std::string list = R"({"items":[{"id":"a"},{"id":"b","locked":{"reason":"free_history"}}]})";
    // For a single note the id comes from the path, so an empty body is enough. The organization
    // path below yields nothing although it holds the same id.
    EXPECT_EQ(readable_note_ids("GET", "/v1/recordings/" + kId, 200, ""), std::vector{kId});
    EXPECT_EQ(readable_note_ids("GET", "/v1/notes/" + kId + "/transcript", 200, ""), std::vector{kId});
    EXPECT_EQ(readable_note_ids("GET", "/v1/recordings/" + kId + "/organization", 200, ""), std::vector<std::string>{});
    // With nothing after the slash this is the list, so the ids come from the body, and b is left
    // out because it is locked.
    EXPECT_EQ(readable_note_ids("GET", "/v1/recordings/", 200, list), std::vector<std::string>{"a"});
    EXPECT_EQ(readable_note_ids("POST", "/v1/recordings/" + kId, 200, ""), std::vector<std::string>{});
    EXPECT_EQ(readable_note_ids("GET", "/v1/recordings/" + kId, 304, ""), std::vector<std::string>{});
}

TEST(LockMarks, RewritesOfListsActionItemsAndDayLists) {
    // The entry says ABC and the stored items say abc: the match ignores case and the item keeps
    // its own spelling.
    const std::vector<LockEntry> entries{{"ABC", nlohmann::json::parse(kDefaultLock)}};
    EXPECT_EQ(mark_locked_in_list("/v1/recordings?x|w", R"({"items":[{"id":"abc"},{"id":"z"}]})", entries),
              R"({"items":[{"id":"abc","locked":)" + kDefaultLock + R"(},{"id":"z"}]})");
    // nullopt means there is nothing to write: the item already carries this very mark.
    EXPECT_EQ(
        mark_locked_in_list("/v1/recordings", R"({"items":[{"id":"abc","locked":)" + kDefaultLock + "}]}", entries),
        std::nullopt);
    EXPECT_EQ(mark_locked_in_list("/v1/recordings", R"({"items":[{"id":"abc"}]})", {}), std::nullopt);

    // For the locked note t1 loses its title, owner name, drafts and translations but keeps its
    // due value, while t2 belongs to another note and comes through as it was.
    const std::string actions =
        R"({"items":[{"id":"t1","recordingId":"abc","title":"Call","ownerName":"Ann","drafts":[1],"translations":{},"due":5},{"id":"t2","recordingId":"z"}]})";
    EXPECT_EQ(blank_locked_action_items("/v1/action-items", actions, entries),
              R"({"items":[{"due":5,"id":"t1","locked":)" + kDefaultLock +
                  R"(,"ownerName":null,"recordingId":"abc","title":""},{"id":"t2","recordingId":"z"}]})");
    EXPECT_EQ(action_item_ids_of_notes("/v1/action-items", actions, {"ABC"}), std::vector<std::string>{"t1"});
    // The same body under the notes list path yields no ids, so the path decides whether items are
    // read as action items.
    EXPECT_EQ(action_item_ids_of_notes("/v1/recordings", actions, {"ABC"}), std::vector<std::string>{});

    // Action item ids are compared exactly, unlike note ids: t1 goes and T1 stays.
    EXPECT_EQ(drop_followups_of_locked("/v1/me/today", R"({"followups":[{"id":"t1"},{"id":"T1"}],"n":1})", {"t1"}),
              R"({"followups":[{"id":"T1"}],"n":1})");
    EXPECT_EQ(drop_followups_of_locked("/v1/me/today", R"({"followups":[{"id":"t1"}]})", {}), std::nullopt);
    // The mark is taken off even when its value is null.
    EXPECT_EQ(
        clear_lock_marks_in_list("/v1/recordings", R"({"items":[{"id":"ABC","locked":null},{"id":"b"}]})", {"abc"}),
        R"({"items":[{"id":"ABC"},{"id":"b"}]})");
}

using LockedNotes = CopyRig;

TEST_F(LockedNotes, LockLeavesExactlyTheStoredBodies) {
    // Both single-note copies must go, whatever the workspace, the query or the case of the id in
    // the key.
    put("/v1/recordings/" + kId + "/summary|w1", R"({"summary":"secret"})");
    put("/v1/recordings/" + kUpper + "?x=1", R"({"recording":{}})");
    put("/v1/recordings|w1", R"({"items":[{"id":")" + kUpper + R"("},{"id":"other"}]})");
    put("/v1/action-items", R"({"items":[{"id":"t1","recordingId":")" + kId + R"(","title":"Secret"}]})");
    put("/v1/me/today", R"({"followups":[{"id":"t1"},{"id":"t9"}]})");
    put("/v1/me", R"({"id":"ann"})");

    const std::vector<LockEntry> entries{{kId, lock_state_of(R"({"error":"note_locked_free_history"})")}};
    // The result lists the ids whose lock could not be carried out in full, so an empty one means
    // success.
    EXPECT_EQ(lock_notes_task(store, "ann", entries), std::vector<std::string>{});
    const std::string lock = kDefaultLock;
    EXPECT_EQ(
        bodies(),
        (std::map<std::string, std::string>{
            {"notes:locked", "[\"" + kId + "\"]"},
            {"/v1/me", R"({"id":"ann"})"},
            {"/v1/me/today", R"({"followups":[{"id":"t9"}]})"},
            {"/v1/action-items", R"({"items":[{"id":"t1","locked":)" + lock + R"(,"ownerName":null,"recordingId":")" +
                                     kId + R"(","title":""}]})"},
            {"/v1/recordings|w1", R"({"items":[{"id":")" + kUpper + R"(","locked":)" + lock + R"(},{"id":"other"}]})"},
            {"/v1/recordings/" + kId + "/detail", R"({"error":"note_locked_free_history","locked":)" + lock + "}"},
        }));
    // Offline, the refusal answers the detail under another workspace; the key is looked up exactly.
    auto answer = read_copy_task(store, "/v1/recordings/" + kId + "/detail|w2");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 403);
    EXPECT_EQ(read_copy_task(store, "/v1/recordings/" + kUpper + "/detail|w2"), std::nullopt);
}

// A notes list kept with a member nested 100,000 deep, then a locked answer for a note of it: the
// lock no longer writes the list out again (that recursed until the stack ran out), and reading the
// copy back sets it aside instead of serving it.
TEST_F(LockedNotes, ADeepListIsNeitherRewrittenNorServed) {
    const std::size_t depth = 100'000;
    // The brackets are balanced, so the list is valid JSON and is turned down for its depth, not
    // its syntax.
    const std::string deep = std::string(depth, '[') + std::string(depth, ']');
    const std::string list = R"({"items":[{"id":")" + kId + R"(","extra":)" + deep + "}]}";
    put("/v1/recordings|w1", list);
    const std::vector<LockEntry> entries{{kId, nlohmann::json::parse(kDefaultLock)}};
    EXPECT_EQ(mark_locked_in_list("/v1/recordings|w1", list, entries), std::nullopt);
    EXPECT_EQ(readable_note_ids("GET", "/v1/recordings", 200, list), std::vector<std::string>{});
    // The lock still counts as done for the note, although the list keeps its old text.
    EXPECT_TRUE(lock_notes_task(store, "ann", entries).empty());
    EXPECT_EQ(body_of("/v1/recordings|w1"), list);

    // This read removes the record, which is why the stored text is checked before it.
    EXPECT_EQ(read_copy_task(store, "/v1/recordings|w1"), std::nullopt);
    EXPECT_EQ(body_of("/v1/recordings|w1"), "<missing>");
    // Nor is such an answer kept in the first place.
    EXPECT_FALSE(is_worth_copying("/v1/recordings", "application/json", list));
}

TEST_F(LockedNotes, LockForAnotherOwnerOrWithAFailedRemovalReportsIds) {
    put("/v1/recordings/" + kId, "{}");
    const std::vector<LockEntry> entries{{kId, nlohmann::json::parse(kDefaultLock)}, {"b", {}}};
    // For another owner nothing is touched and both ids come back as not done.
    EXPECT_EQ(lock_notes_task(store, "bob", entries), (std::vector<std::string>{kId, "b"}));
    EXPECT_EQ(body_of("/v1/recordings/" + kId), "{}");

    rig.ops.fail(Op::Remove, store::file_name_for("/v1/recordings/" + kId).substr(0, 16));
    EXPECT_EQ(lock_notes_task(store, "ann", {entries[0]}), std::vector{kId});
    EXPECT_EQ(body_of("/v1/recordings/" + kId), "{}");
    // The id is reported as failed and is still recorded as locked, even though one of its copies
    // remains.
    EXPECT_EQ(body_of("notes:locked"), "[\"" + kId + "\"]");
}

TEST_F(LockedNotes, UnlockTakesBackWhatTheLockDid) {
    put("/v1/recordings", R"({"items":[{"id":"a"}]})");
    ASSERT_TRUE(lock_notes_task(store, "ann", {{"a", nlohmann::json::parse(kDefaultLock)}}).empty());
    ASSERT_TRUE(lock_notes_task(store, "ann", {{"b", nlohmann::json::parse(kDefaultLock)}}).empty());
    // Stored after b was locked, to show that unlocking another note leaves the copies of b alone.
    put("/v1/recordings/b", "{}");

    // A readable note that was never locked changes nothing.
    const auto before = bodies();
    unlock_notes_task(store, "ann", {"c"});
    EXPECT_EQ(bodies(), before);

    // A unlocks a. The mark leaves the list and the stored refusal goes, while b stays locked.
    unlock_notes_task(store, "ann", {"A"});
    EXPECT_EQ(body_of("/v1/recordings"), R"({"items":[{"id":"a"}]})");
    EXPECT_EQ(body_of("/v1/recordings/a/detail"), "<missing>");
    EXPECT_EQ(body_of("/v1/recordings/b"), "{}");
    EXPECT_EQ(body_of("notes:locked"), R"(["b"])");
}

TEST_F(LockedNotes, FailedUnlockKeepsTheMarkForTheNextAnswer) {
    ASSERT_TRUE(lock_notes_task(store, "ann", {{"a", nlohmann::json::parse(kDefaultLock)}}).empty());
    rig.ops.fail(Op::Remove, store::file_name_for("/v1/recordings/a/detail").substr(0, 16));
    unlock_notes_task(store, "ann", {"a"});
    // The mark must outlive a failed removal. An unlock does nothing for an id that is not in the
    // set, as with c in the test above, so without the mark the second try would leave the refusal
    // in place.
    EXPECT_EQ(body_of("notes:locked"), R"(["a"])");
    rig.ops.heal();
    unlock_notes_task(store, "ann", {"a"});
    EXPECT_EQ(body_of("notes:locked"), "[]");
}

TEST_F(LockedNotes, LockedSetReadsAsASet) {
    // Duplicates collapse on reading, and writing puts the ids in sorted order.
    put("notes:locked", R"(["b","a","a"])");
    EXPECT_EQ(read_locked_notes(store), (std::set<std::string>{"a", "b"}));
    write_locked_notes(store, "ann", read_locked_notes(store));
    EXPECT_EQ(body_of("notes:locked"), R"(["a","b"])");
    // A body that is not wholly a list of strings reads as empty, not in part: the second one does
    // not yield a, nor does the third, which has text after the list.
    for (const char* body : {R"({"a":1})", R"(["a",1])", R"(["a"] x)"}) {
        put("notes:locked", body);
        EXPECT_EQ(read_locked_notes(store), std::set<std::string>{}) << body;
    }
}

TEST_F(LockedNotes, ConcurrentLocksKeepEveryId) {
    constexpr int kThreads = 8;
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // The index is captured by value because the loop goes on changing it while the thread
        // runs.
        threads.emplace_back([this, i] {
            (void)lock_notes_task(store, "ann", {{"note-" + std::to_string(i), nlohmann::json::parse(kDefaultLock)}});
        });
    }
    for (auto& t : threads) t.join();
    // All the threads add to one record. If reading and writing it were not one step, two of them
    // could start from the same set and the later write would lose the other's id.
    EXPECT_EQ(read_locked_notes(store).size(), static_cast<std::size_t>(kThreads));
}

}  // namespace
}  // namespace velto::core::bridge::locked_notes_test
