#include "core/sync/pass.h"

#include <gtest/gtest.h>

#include "core/store/read_store.h"
#include "core/sync/paths.h"
#include "tests/core/sync/sync_rig.h"

namespace velto::test::sync_pass_test {

using namespace core::sync;
using sync_rig::kAnn;
using sync_rig::kStart;
using sync_rig::NotesService;
using Kind = SyncOutcome::Kind;

constexpr std::uint64_t kHour = 3'600'000;

class SyncPass : public ::testing::Test, protected sync_rig::SyncRig {
protected:
    bool has_copy(const std::string& key) const { return store.store->has(key); }
};

TEST_F(SyncPass, ReadsEveryListedNoteAndKeepsTheCopiesAPageShows) {
    notes.notes(3);
    EXPECT_EQ(pass(), SyncOutcome::done(3, 3));
    for (const auto* path : {"/v1/me", "/v1/me/preferences", "/v1/me/permissions", "/v1/auth/mode", "/v1/recordings",
                             "/v1/recordings/n001/detail", "/v1/recordings/n001/organization"})
        EXPECT_TRUE(has_copy(path)) << path;
    // The day list and the action items wait for the page's time zone.
    EXPECT_FALSE(has_copy("/v1/me/today"));
    EXPECT_FALSE(has_copy("/v1/action-items?limit=100"));
    const auto state = this->state();
    EXPECT_EQ(state.notes.size(), 3u);
    EXPECT_EQ(state.notes.at("n000").read_at_ms, kStart);
    EXPECT_EQ(state.list_pages, (std::vector<std::string>{"/v1/recordings"}));
    EXPECT_FALSE(state.walk);

    // Nothing changed an hour later: nothing is read again; the list is.
    notes.service.clear_requests();
    EXPECT_EQ(pass(kStart + 10'000), SyncOutcome::done(3, 0));
    EXPECT_EQ(notes.count("/v1/recordings/n000/detail"), 0u);
    // A changed detail is read with its organization; the same detail renews the note alone.
    notes.detail["n001"] = R"({"id":"n001","title":"changed"})";
    EXPECT_EQ(pass(kStart + 2 * kHour), SyncOutcome::done(3, 3));
    EXPECT_EQ(notes.count("/v1/recordings/n001/organization"), 1u);
    EXPECT_EQ(notes.count("/v1/recordings/n000/organization"), 0u);
    EXPECT_EQ(this->state().notes.at("n000").read_at_ms, kStart + 2 * kHour);
}

TEST_F(SyncPass, AnEmptyFirstPageEndsTheWalkAndEveryNoteIsGone) {
    notes.notes(2);
    ASSERT_EQ(pass().kind, Kind::Done);
    notes.notes(0);
    EXPECT_EQ(pass(), SyncOutcome::done(0, 0));
    EXPECT_TRUE(this->state().notes.empty());
    EXPECT_FALSE(has_copy("/v1/recordings/n000/detail"));
    EXPECT_FALSE(has_copy("/v1/recordings/n001/organization"));
}

TEST_F(SyncPass, TheWalkGoesOnAcrossPassesWithEncodedCursorsForTwelveHoursAtMost) {
    notes.notes(5, 1);
    // A repeated cursor breaks the walk: the next pass starts at the first page again.
    notes.cursor_of[1] = NotesService::cursor(1);
    EXPECT_EQ(pass().kind, Kind::Done);
    EXPECT_EQ(notes.list_targets(),
              (std::vector<std::string>{"/v1/recordings", "/v1/recordings?limit=100&cursor=c%2F1%2B"}));
    EXPECT_FALSE(this->state().walk);
    notes.cursor_of.clear();

    // A page that fails leaves the walk open where it was; the next pass goes on from there.
    notes.page_answer[2] = ScriptedResponse::json(500, "{}");
    notes.service.clear_requests();
    ASSERT_EQ(pass().kind, Kind::Done);
    ASSERT_TRUE(this->state().walk);
    EXPECT_EQ(this->state().walk->next, list_page_after(NotesService::cursor(2)));
    notes.page_answer.clear();
    notes.service.clear_requests();
    EXPECT_EQ(pass(kStart + 1000).kind, Kind::Done);
    EXPECT_EQ(notes.list_targets().front(), "/v1/recordings?limit=100&cursor=c%2F2%2B");
    EXPECT_EQ(this->state().list_pages.size(), 5u);

    // A stored walk started 12 hours ago, or later than now, is dropped.
    for (const std::uint64_t started : {kStart - 12 * kHour, kStart + 1}) {
        auto state = this->state();
        state.walk = Walk{list_page_after(NotesService::cursor(3)), {}, {}, started, {}};
        put_state(state);
        notes.service.clear_requests();
        ASSERT_EQ(pass().kind, Kind::Done);
        EXPECT_EQ(notes.list_targets().front(), "/v1/recordings") << started;
    }
}

TEST_F(SyncPass, RefreshesTwentyNotesAPassForTheirAgeTheOldestFirst) {
    notes.notes(25);
    ASSERT_EQ(pass(), SyncOutcome::done(25, 25));
    auto state = this->state();
    for (std::size_t i = 0; i < 25; ++i) state.notes[NotesService::id(i)].read_at_ms = kStart + i;
    put_state(state);
    notes.service.clear_requests();
    EXPECT_EQ(pass(kStart + 7 * kHour), SyncOutcome::done(25, 20));
    EXPECT_EQ(notes.count("/v1/recordings/n019/detail"), 1u);
    EXPECT_EQ(notes.count("/v1/recordings/n020/detail"), 0u);
    EXPECT_EQ(pass(kStart + 7 * kHour + 1), SyncOutcome::done(25, 5));
}

TEST_F(SyncPass, GoneNotesLoseTheirCopiesUnlessTheCopiesStay) {
    notes.notes(2);
    ASSERT_EQ(pass().kind, Kind::Done);
    notes.path_answer["/v1/recordings/n000/detail"] = ScriptedResponse::json(404, R"({"error":"not_found"})");
    notes.path_answer["/v1/recordings/n001/detail"] = ScriptedResponse::json(404, R"({"error":"not_found"})");
    // One note's copy will not go: that note stays and is tried again.
    store.ops.fail(FaultyFileOps::Op::Remove, core::store::file_name_for("/v1/recordings/n001/organization"));
    EXPECT_EQ(pass(kStart + 7 * kHour), SyncOutcome::done(2, 0));
    const auto state = this->state();
    EXPECT_FALSE(state.notes.contains("n000"));
    EXPECT_FALSE(has_copy("/v1/recordings/n000/detail"));
    EXPECT_TRUE(state.notes.contains("n001"));
    store.ops.heal();
    EXPECT_EQ(pass(kStart + 14 * kHour).kind, Kind::Done);
    EXPECT_FALSE(this->state().notes.contains("n001"));
}

TEST_F(SyncPass, LockedNotesAreRecordedLockedAndNotReadAgain) {
    notes.notes(2);
    notes.path_answer["/v1/recordings/n000/detail"] =
        ScriptedResponse::json(403, R"({"error":"note_locked_free_history","locked":{"reason":"free_history"}})");
    EXPECT_EQ(pass(), SyncOutcome::done(2, 1));
    EXPECT_EQ(this->state().notes.at("n000").detail, "locked");
    // Listed as locked: handed to the lock marks, never read.
    notes.pages[0][1]["locked"] = {{"reason", "free_history"}, {"olderThanDays", 30}};
    notes.service.clear_requests();
    EXPECT_EQ(pass(kStart + 1), SyncOutcome::done(2, 0));
    EXPECT_EQ(notes.count("/v1/recordings/n001/detail"), 0u);
    EXPECT_EQ(this->state().notes.at("n001").detail, "locked");
}

TEST_F(SyncPass, AStopSavesTheWalkWhereItStoodAndTheNextPassGoesOnFromThere) {
    notes.notes(12, 1);
    notes.page_answer[9] = ScriptedResponse::json(429, "{}");
    EXPECT_EQ(pass(), SyncOutcome::of(Kind::RateLimited));
    const auto state = this->state();
    ASSERT_TRUE(state.walk);
    EXPECT_EQ(state.walk->next, list_page_after(NotesService::cursor(9)));
    EXPECT_EQ(state.walk->rows.size(), 9u);
    notes.page_answer.clear();
    notes.service.clear_requests();
    EXPECT_EQ(pass(kStart + 1000), SyncOutcome::done(12, 12));
    EXPECT_EQ(notes.list_targets().size(), 3u);
}

TEST_F(SyncPass, AConnectionThatTurnsMeteredStopsThePassAtTheNextReading) {
    notes.notes(80);
    bool metered = false;
    go_on = may_continue(
        kAnn, [] { return std::optional<std::string>(kAnn); }, [&] { return metered; }, clock);
    metered = true;
    // The check starts holding "not metered" for 30 s: 60 requests at two a second.
    EXPECT_EQ(pass(), SyncOutcome::of(Kind::Stopped));
    EXPECT_EQ(notes.service.requests().size(), 59u);
    EXPECT_EQ(this->state().notes.size(), 25u);
    // Another person signed in stops it too, before any request.
    go_on = may_continue(
        kAnn, [] { return std::optional<std::string>("bob"); }, [] { return false; }, clock);
    notes.service.clear_requests();
    EXPECT_EQ(pass(), SyncOutcome::of(Kind::Stopped));
    EXPECT_TRUE(notes.service.requests().empty());
}

// A pass cut off anywhere (the program ends) repeats only the work after its last checkpoint:
// every ten list pages and every twenty notes.
TEST_F(SyncPass, ACutOffPassRepeatsOnlyWhatFollowedItsLastCheckpoint) {
    struct Cut {};
    notes.notes(45, 3);
    std::size_t calls = 0;
    std::size_t cut_after = 7 + 13;  // the account answers and thirteen of fifteen pages
    go_on = [&] {
        if (++calls > cut_after) throw Cut{};
        return true;
    };
    EXPECT_THROW((void)pass(), Cut);
    notes.service.clear_requests();
    calls = 0;
    cut_after = 7 + 5 + 45;  // the last five pages, 22 notes and one more detail
    EXPECT_THROW((void)pass(kStart + 1000), Cut);
    EXPECT_EQ(notes.list_targets().front(), list_page_after(NotesService::cursor(10)));
    EXPECT_EQ(this->state().notes.size(), 20u);
    go_on = [] { return true; };
    EXPECT_EQ(pass(kStart + 2000), SyncOutcome::done(45, 25));
}

}  // namespace velto::test::sync_pass_test
