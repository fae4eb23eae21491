/*
 * Checks how stored copies become the local list of notes and how offline search answers from it.
 * local_notes_step sorts a record into one of two maps, details or listed, by rules that depend on
 * the save time; collect_local_notes merges the two into a snapshot, NoteListCache holds on to it
 * until the store changes, and answer_local_search reads through that cache. Save times and the
 * order of the puts are therefore part of what is tested.
 */
#include "core/bridge/note_list.h"

#include "core/bridge/offline_search.h"

#include "core/bridge/stored_replies.h"
#include "tests/core/bridge/copy_rig.h"

namespace velto::core::bridge::note_list_test {
namespace {

using local_search::FieldKind;

// The save time is a parameter here because the tie rules below turn on it.
store::Stored rec(std::string key, std::string body, std::uint64_t at) {
    return {std::move(key), 200, "application/json", std::move(body), at};
}

// Gives four searchable fields: the title, the summary and two segments. The segment that has just
// a speaker adds none.
const std::string kDetail =
    R"({"recording":{"id":"n1","title":"Title","status":"done","createdAt":"c","recordedAt":"r",)"
    R"("workspaceId":"w"},"summary":{"body":"Sum"},"transcript":{"segments":[{"text":"one"},)"
    R"({"speaker":1},{"text":"two"}]}})";

TEST(LocalNotes, ListItems) {
    // A missing status reads as ready and a createdAt that is no string as empty, while an empty
    // title still makes a field.
    const auto n = local_note_of_item(nlohmann::json::parse(R"({"id":"a","title":"","createdAt":5})"));
    ASSERT_TRUE(n);
    EXPECT_EQ(n->status, "ready");
    EXPECT_EQ(n->created_at, "");
    EXPECT_EQ(n->title, "");
    ASSERT_EQ(n->fields.size(), 1u);
    EXPECT_EQ(n->fields[0].kind, FieldKind::Title);
    EXPECT_EQ(local_note_of_item(nlohmann::json::parse(R"({"id":1})")), std::nullopt);
    const auto locked = local_note_of_item(nlohmann::json::parse(R"({"id":"b","locked":{"reason":"free_history"}})"));
    EXPECT_EQ(locked->locked, nlohmann::json::parse(R"({"reason":"free_history"})"));
}

TEST(LocalNotes, StepFillsTheMapsWithTheirTieRules) {
    LocalNoteMap details;
    LocalNoteMap listed;
    auto step = [&](store::Stored r) { local_notes_step(details, listed, std::move(r)); };
    step(rec("/v1/recordings?limit=100|w",
             R"({"items":[{"id":"a","title":"first"},{"id":2},{"id":"a","title":"second"}]})", 5));
    EXPECT_EQ(listed.at("a").second.title, "second");
    // In the listed map the later one wins a tie: second replaces first within one list, and this
    // record replaces second at the same time 5. The one saved at 4 comes too late to count.
    step(rec("/v1/recordings", R"({"items":[{"id":"a","title":"later page"}]})", 5));
    EXPECT_EQ(listed.at("a").second.title, "later page");
    step(rec("/v1/recordings", R"({"items":[{"id":"a","title":"older"}]})", 4));
    EXPECT_EQ(listed.at("a").second.title, "later page");

    step(rec("/v1/recordings/n1/detail?x=1|w", kDetail, 7));
    const auto& n = details.at("n1").second;
    EXPECT_EQ(n.status, "done");
    EXPECT_EQ(n.recorded_at, "r");
    EXPECT_EQ(n.workspace_id, "w");
    ASSERT_EQ(n.fields.size(), 4u);
    EXPECT_EQ(n.fields[1].text, "Sum");
    EXPECT_EQ(n.fields[3].folded, "two");
    // In the details map a tie goes the other way: the copy already taken at 7 stays, and one
    // saved at 6 does not replace it either.
    step(rec("/v1/recordings/n1/detail", R"({"recording":{"id":"n1","title":"same time"}})", 7));
    step(rec("/v1/recordings/n1/detail", R"({"recording":{"id":"n1","title":"older"}})", 6));
    EXPECT_EQ(details.at("n1").second.title, "Title");

    // The first three are passed over: not a detail key, one path part too many, and a body
    // without a recording. A pending summary adds no field for n5, while the numeric status of n6
    // is ignored and its body counts. That leaves n1, n5 and n6.
    step(rec("/v1/recordings/n2/summary", R"({"recording":{"id":"n2"}})", 9));
    step(rec("/v1/recordings/a/b/detail", R"({"recording":{"id":"n3"}})", 9));
    step(rec("/v1/recordings/n4/detail", R"({"error":"note_locked_free_history"})", 9));
    step(rec("/v1/recordings/n5/detail", R"({"recording":{"id":"n5"},"summary":{"status":"pending","body":"x"}})", 9));
    step(rec("/v1/recordings/n6/detail", R"({"recording":{"id":"n6"},"summary":{"status":7,"body":"x"}})", 9));
    EXPECT_EQ(details.size(), 3u);
    EXPECT_TRUE(details.at("n5").second.fields.empty());
    EXPECT_EQ(details.at("n6").second.fields.size(), 1u);
}

using NoteList = CopyRig;

TEST_F(NoteList, DetailPreferredUnlessTheListShowedTheNoteLockedSince) {
    EXPECT_TRUE(collect_local_notes(store).notes.empty());
    put("/v1/recordings/n1/detail", R"({"recording":{"id":"n1","title":"from detail"}})");
    put("/v1/recordings/n2/detail", R"({"recording":{"id":"n2","title":"from detail"}})");
    put("/v1/recordings", R"({"items":[{"id":"n1","title":"from list"},)"
                          R"({"id":"n2","title":"from list","locked":{"reason":"free_history"}},)"
                          R"({"id":"n3","title":"only listed"}]})");
    // Stored after the list, unlike the details of n1 and n2. An older detail still beats the list
    // for n1, but for n2 the later list shows a lock, so the list entry is taken.
    put("/v1/recordings/n3/detail|w", R"({"recording":{"id":"n3","title":"detail after the list"}})");

    const auto snapshot = collect_local_notes(store);
    // The snapshot carries the store's change counter, so it can be told whether the store has
    // moved on since.
    EXPECT_EQ(snapshot.changes, store.change_counter());
    std::map<std::string, std::string> titles;
    for (const auto& n : snapshot.notes) titles[n.id] = n.title.value_or("-") + (n.locked ? " (locked)" : "");
    EXPECT_EQ(titles, (std::map<std::string, std::string>{
                          {"n1", "from detail"}, {"n2", "from list (locked)"}, {"n3", "detail after the list"}}));
}

TEST_F(NoteList, CacheIsRebuiltOnlyAfterAStoreChange) {
    put("/v1/recordings", R"({"items":[{"id":"a","title":"A"}]})");
    NoteListCache cache;
    const auto first = cache.snapshot(store);
    EXPECT_EQ(cache.snapshot(store), first);
    put("/v1/recordings", R"({"items":[{"id":"a","title":"A"},{"id":"b","title":"B"}]})");
    const auto second = cache.snapshot(store);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->notes.size(), 2u);
    EXPECT_EQ(cache.snapshot(store), second);
    // The store is unchanged, so a new snapshot would hold the same notes. The inequality below
    // shows that another one was built.
    cache.drop();
    EXPECT_NE(cache.snapshot(store), second);
}

TEST_F(NoteList, OfflineSearchAnswersFromTheCopies) {
    // The query strasse finds this text because the sharp s is folded to ss. The preview keeps the
    // original letter but loses the asterisks.
    put("/v1/recordings/n1/detail|w1", R"({"recording":{"id":"n1","title":"Quarterly review","workspaceId":"w1"},)"
                                       R"("transcript":{"segments":[{"text":"the **budget** for Stra\u00dfe 5"}]}})");
    NoteListCache cache;
    const auto a = answer_local_search(cache, store, "https://api.test/v1/recordings/search?q=strasse", "w1");
    ASSERT_TRUE(a);
    const auto json = nlohmann::json::parse(*a);
    EXPECT_EQ(json["total"], 1);
    EXPECT_EQ(json["items"][0]["segmentPreview"], "the budget for Stra\u00dfe 5");
    EXPECT_EQ(json["items"][0]["matchedField"], "transcript");
    // No hits is still an answer with total 0. The nullopt below means that a request with a page
    // parameter is not answered locally at all.
    EXPECT_EQ(nlohmann::json::parse(*answer_local_search(cache, store, "/v1/recordings/search?q=x", "w2"))["total"], 0);
    EXPECT_EQ(answer_local_search(cache, store, "/v1/recordings/search?q=budget&page=2", std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace velto::core::bridge::note_list_test
