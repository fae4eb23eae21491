// The home page's import rows: the window, the switch, the person and the workspace decide which
// rows show; saved ones for twelve hours; the import's order with ties in file order; each row's
// view with its flags by state.
#include "app/velto_import/rows_view.h"

#include <map>

#include "app/state/runtime.h"
#include "core/velto_import/files.h"
#include "core/velto_import/removal_decisions.h"
#include "tests/app/velto_import/import_rig.h"

namespace velto::test::rows_view_test {
namespace {

using namespace import_rig;
namespace vim = app::velto_import;

class ImportRowsView : public ImportRig {
protected:
    std::expected<nlohmann::ordered_json, std::string> view(const std::optional<std::string>& workspace = std::nullopt,
                                                            std::string_view webview = "home", bool import_on = true) {
        return vim::velto_import_rows(*state, webview, import_on, workspace, app::state::command_runtime());
    }
    std::vector<std::string> shown_ids(const std::optional<std::string>& workspace = std::nullopt) {
        std::vector<std::string> ids;
        const auto answer = view(workspace);
        for (const auto& r : (*answer)["rows"]) ids.push_back(r["id"]);
        return ids;
    }
};

TEST_F(ImportRowsView, OnlyTheHomeWindowAndTheRetryTimerStartsWithImportOn) {
    int timers = 0;
    vim::set_retry_timer_start([&] { ++timers; });
    EXPECT_EQ(view(std::nullopt, "your-velto").error(), "not from this window");
    EXPECT_EQ(view(std::nullopt, "velto").error(), "not from this window");
    // Whether a file was set aside is the process's to tell (its own test below).
    const auto shown = [&] {
        auto answer = view();
        EXPECT_TRUE(answer.has_value());
        answer->erase("setAside");
        return answer->dump();
    };
    EXPECT_EQ(view(std::nullopt, "home", false)->dump(), R"({"shown":false,"rows":[],"setAside":false})");
    EXPECT_EQ(timers, 0);
    EXPECT_EQ(shown(), R"({"shown":true,"rows":[]})");
    EXPECT_EQ(timers, 1);
    (void)state->session->end_locally();
    EXPECT_EQ(view()->dump(), R"({"shown":true,"rows":[],"setAside":false})");
    vim::set_retry_timer_start({});
}

TEST_F(ImportRowsView, ThePersonTheWorkspaceTheSavedWindowAndTheOrderDecide) {
    auto mine = queued_row("REC_20250314_091500.opus", 5);
    auto tie = queued_row("REC_20250314_101500.opus", 5);
    auto first = queued_row("REC_20250314_111500.opus", 1);
    auto other = queued_row("REC_20250314_121500.opus", 0);
    other.owner = "someone-else";
    auto in_ws = queued_row("REC_20250314_131500.opus", 0);
    in_ws.workspace = "ws-1";
    auto saved_fresh = queued_row("REC_20250314_141500.opus", 7);
    saved_fresh.state = vi::RowState::Saved;
    saved_fresh.changed_ms = now - 43'199'999;
    auto saved_old = queued_row("REC_20250314_151500.opus", 8);
    saved_old.state = vi::RowState::Saved;
    saved_old.changed_ms = now - 43'200'000;
    auto saved_ahead = queued_row("REC_20250314_161500.opus", 9);
    saved_ahead.state = vi::RowState::Saved;
    saved_ahead.changed_ms = now + 5'000'000;  // an earlier run's clock
    write_rows({mine, tie, first, other, in_ws, saved_fresh, saved_old, saved_ahead});
    const std::vector<std::string> personal = {first.id, mine.id, tie.id, saved_fresh.id, saved_ahead.id};
    EXPECT_EQ(shown_ids(), personal);
    EXPECT_EQ(shown_ids(""), personal);
    EXPECT_EQ(shown_ids("ws-1"), std::vector<std::string>{in_ws.id});
    EXPECT_TRUE(shown_ids("ws-2").empty());
}

TEST_F(ImportRowsView, EachRowShowsItsStateFlagsTimeNoteAndCut) {
    struct Case {
        vi::RowState state;
        bool busy;
        bool stopped;
    };
    const Case cases[] = {
        {vi::RowState::Copying, true, false},           {vi::RowState::Queued, false, false},
        {vi::RowState::Uploading, true, false},         {vi::RowState::Saved, false, false},
        {vi::RowState::KeptOnPc, false, false},         {vi::RowState::WaitsForVelto, false, false},
        {vi::RowState::WaitsForInternet, false, false}, {vi::RowState::WaitsForSignIn, false, false},
        {vi::RowState::WaitsForConsent, false, false},  {vi::RowState::NotOnAccount, false, true},
        {vi::RowState::BeforeYourTime, false, true},    {vi::RowState::QuotaReached, false, true},
        {vi::RowState::CouldNotOpen, false, true},      {vi::RowState::Failed, false, true},
    };
    for (const auto& c : cases) {
        auto r = queued_row("REC_20250314_091500.opus", 0);
        r.state = c.state;
        const auto v = vim::row_view_json(r);
        EXPECT_EQ(v["state"], vi::state_name(c.state));
        EXPECT_EQ(v["busy"], c.busy) << vi::state_name(c.state);
        EXPECT_EQ(v["tryAgain"], c.stopped) << vi::state_name(c.state);
        // A row that waits for a velto that may never come back can be removed too.
        EXPECT_EQ(v["remove"], c.stopped || c.state == vi::RowState::WaitsForVelto) << vi::state_name(c.state);
    }
    auto r = queued_row("REC_20250314_091500.opus", 0);
    r.recording_id = "note-1";
    r.cut = true;
    EXPECT_EQ(vim::row_view_json(r).dump(),
              R"({"id":")" + r.id +
                  R"(","state":"queued","recorded":{"year":2025,"month":3,"day":14,"hour":9,"minute":15,"second":0},)"
                  R"("tryAgain":false,"remove":false,"busy":false,"note":"note-1","cut":true,"stays":null})");
    r.stamp.reset();
    r.recording_id.reset();
    EXPECT_EQ(vim::row_view_json(r)["recorded"], nullptr);
    EXPECT_EQ(vim::row_view_json(r)["note"], nullptr);
}

// A saved recording whose name holds no recording time (of 2024 or later) never leaves the recorder,
// and its row says so; one whose name holds one, however unusual, says nothing.
TEST_F(ImportRowsView, ASavedRecordingThatNeverLeavesTheRecorderSaysWhy) {
    struct Case {
        const char* name;
        bool stays;
    };
    const Case cases[] = {
        {"REC_20250314_091500.opus", false},
        {"CON.opus", true},
        {"a..b.opus", true},
        {"x.opus.", true},
        {"~$tmp.opus", true},
        {"a;b=c,d.opus", true},
        {"%2e%2e", true},
        {"REC_20230314_091500.opus", true},
        {"CON_20250314_091500.opus", false},
        {"a;b=c,d_20250314091500.opus", false},
        {"~$tmp-20250314-091500.opus.", false},
        {"%2e%2e20250314091500", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = queued_row(c.name, 0);
        r.state = vi::RowState::Saved;
        EXPECT_EQ(vim::row_view_json(r)["stays"],
                  c.stays ? nlohmann::ordered_json("noRecordingTime") : nlohmann::ordered_json());
        // The look keeps exactly these on the recorder, for this reason alone.
        EXPECT_EQ(vi::name_lets_it_leave(c.name), !c.stays);
        // Only a saved recording is one that could leave.
        r.state = vi::RowState::Queued;
        EXPECT_EQ(vim::row_view_json(r)["stays"], nullptr);
    }
}

// Every reason a row holds is shown where the row shows, in the page's words for it: a failed row
// whose copy is damaged says so (a bare "Failed" would let a Remove delete the only audio unsaid).
// A row that waits on its way says no reason it may hold from before.
TEST_F(ImportRowsView, EveryRowShowsTheReasonItHolds) {
    struct Case {
        vi::RowState state;
        std::string_view stays;
        bool shown;
        bool try_again;
    };
    const Case cases[] = {
        {vi::RowState::Failed, vi::kStaysCopyDamaged, true, true},
        {vi::RowState::Failed, vi::kStaysTooLarge, true, false},
        {vi::RowState::Failed, vi::kStaysNameNotAskable, true, false},
        {vi::RowState::Failed, vi::kStaysEmptyOnVelto, true, false},
        {vi::RowState::Saved, vi::kStaysNotMatched, true, false},
        {vi::RowState::Saved, vi::kStaysNotTaken, true, false},
        {vi::RowState::WaitsForVelto, vi::kStaysCopyDamaged, false, false},
        {vi::RowState::Queued, vi::kStaysNotMatched, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(vi::state_name(c.state)) + " " + std::string(c.stays));
        auto r = queued_row("REC_20250314_091500.opus", 0);
        r.state = c.state;
        r.stays = std::string(c.stays);
        const auto v = vim::row_view_json(r);
        EXPECT_EQ(v["stays"], c.shown ? nlohmann::ordered_json(c.stays) : nlohmann::ordered_json());
        EXPECT_EQ(v["tryAgain"], c.try_again);
    }
}

// A queued take that waits for another take of its paused recording offers Try again (send what is
// here) and Remove; once that take is here, neither.
TEST_F(ImportRowsView, ATakeThatWaitsForAnotherOffersToSendOrRemoveIt) {
    auto first = queued_row("REC_20250314_091500.opus", 0);
    auto second = queued_row("REC_20250314_093000.opus", 1);
    second.state = vi::RowState::WaitsForVelto;
    write_rows({first, second});
    ASSERT_FALSE(vi::TakeGroup::write_list(core::store::real_file_ops(), folder() / vi::kTakeGroupsFile,
                                           {{{first.name, second.name}, now}}));
    const auto flags = [&] {
        std::map<std::string, std::pair<bool, bool>> out;
        const auto answer = view();
        for (const auto& r : (*answer)["rows"]) out[r["id"]] = {r["tryAgain"], r["remove"]};
        return out;
    };
    EXPECT_EQ(flags(),
              (std::map<std::string, std::pair<bool, bool>>{{first.id, {true, true}}, {second.id, {false, true}}}));
    second.state = vi::RowState::Queued;
    write_rows({first, second});
    EXPECT_EQ(flags(),
              (std::map<std::string, std::pair<bool, bool>>{{first.id, {false, false}}, {second.id, {false, false}}}));
}

// The first answer after an own file of the import was set aside says so, once.
TEST_F(ImportRowsView, AnOwnFileSetAsideIsToldOnce) {
    (void)view();
    EXPECT_EQ((*view())["setAside"], false);
    std::filesystem::create_directories(folder() / "rows.json");
    EXPECT_EQ((*view())["setAside"], true);
    EXPECT_EQ((*view())["setAside"], false);
}

}  // namespace
}  // namespace velto::test::rows_view_test
