// The home window's row commands and the rows' own operations, over a signed-in person's files:
// who may ask, which rows they touch, what lands in the ledger; the progress script; and the
// row operations' edge cases (resume, prune, forget) and a step's held changes.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <map>
#include <set>
#include <thread>

#include "app/state/app_state.h"
#include "app/velto_import/row_commands.h"
#include "app/velto_import/rows.h"
#include "app/velto_import/task.h"
#include "core/velto_import/decisions.h"
#include "core/velto_import/files.h"
#include "core/velto_import/keys.h"
#include "tests/app/signed_in_state.h"
#include "tests/support/fake_app.h"
#include "tests/support/fake_http_service.h"
#include "tests/support/faulty_file_ops.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace velto::app::velto_import {
namespace row_commands_test {
namespace {

namespace vi = core::velto_import;
constexpr const char* kAnn = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
constexpr const char* kBen = "0b1c2d3e-7425-40de-944b-e07fc1f90ae8";
constexpr const char* kRecorder = "A1B2C3D4E5F6";

// The fixture replaces three process-wide hooks (the import clock, the file operations and the
// pass spawner), so its tests must not run side by side in one process, and whatever it sets has
// to be put back at the end.
class RowCommands : public ::testing::Test {
protected:
    RowCommands() {
        state = test::ann_signed_in(dir.path(), service.base_url(), kAnn, test::WithApi::No);
        set_import_clock([this] { return now; });
        // The function handed over is dropped, not run, so passes counts the passes started.
        // Nothing then marks a started pass as ended: pass_running stays set, and a second request
        // in the same test starts no further pass.
        detail::set_pass_spawner([this](std::function<void()>) { ++passes; });
    }
    // The clock and the spawner capture this fixture, so they are cleared before its members go. A
    // test body can end with a pointer to its own local FaultyFileOps still installed, for
    // instance after a failed ASSERT, and that is cleared here too. The two flags are lowered by
    // hand because no pass ever ran to lower them; left up, they would reach into the next test.
    ~RowCommands() override {
        set_import_clock(nullptr);
        set_import_file_ops(nullptr);
        detail::set_pass_spawner(nullptr);
        pass_running().store(false);
        pass_wanted().store(false);
    }
    // Builds a row as a recorder listing would and then sets its state directly, past
    // set_row_state and its time stamp. The id follows from the owner, the recorder, the folder
    // and the name, so a test can meet the same row again through row_copying.
    vi::Row row(const std::string& owner, const std::string& name, vi::RowState s) {
        vi::Row r = vi::Row::from_listing(owner, kRecorder, {"RECORD", name, 3}, std::nullopt, {}, 0);
        r.state = s;
        return r;
    }
    // Replaces the person's whole list. It writes with the real file operations, so a fault a test
    // has installed does not touch the setup. The write returns an error code, hence ASSERT_FALSE
    // for success; a failure ends put but not the test that called it.
    void put(const std::vector<vi::Row>& rows, const std::string& owner = kAnn) {
        ASSERT_FALSE(vi::Row::write_list(core::store::real_file_ops(), rows_path(*state, owner), rows));
    }
    // Reads as the program does: while a step is open this includes the changes the step holds. A
    // test that needs the state of the disk itself reads the file with vi::read_rows instead.
    std::vector<vi::Row> rows(const std::string& owner = kAnn) { return read_rows(*state, owner); }
    std::filesystem::path folder() { return vi::import_folder(dir.path(), kAnn); }

    test::FakeHttpService service;
    test::TempDir dir{"velto-import-rows"};
    test::FakeApp app;
    std::shared_ptr<state::AppState> state;
    // Large enough to take twelve hours off an unsigned time without wrapping: 50,000,000 -
    // 43,200,000 = 6,800,000 ms.
    std::uint64_t now = 50'000'000;
    int passes = 0;
};

TEST_F(RowCommands, RemoveTakesOnlyThePersonsOwnRowThatEndedBadly) {
    const auto failed = row(kAnn, "REC_1.opus", vi::RowState::Failed);
    const auto queued = row(kAnn, "REC_2.opus", vi::RowState::Queued);
    // One that waits for a velto that may never come back can be removed too.
    const auto waiting = row(kAnn, "REC_4.opus", vi::RowState::WaitsForVelto);
    auto bens = row(kAnn, "REC_3.opus", vi::RowState::Failed);
    // Changed after the row was built, so the row lies in Ann's file under an id made from her
    // name. What must protect it is the owner field, not the file it is in or its id.
    bens.owner = kBen;
    put({failed, queued, bens, waiting});
    const auto copy = *vi::kept_copy_path(folder(), failed.id);
    test::write_text(copy, "sealed");

    struct Case {
        std::string window, id;
        bool confirmed;
        std::string answer;
    };
    // The failed row is asked for twice, with one thing wrong each time, so the window and the
    // confirmation are each shown to refuse alone. Ben's row and an id that does not exist get the
    // same answer, so the answer does not tell that another person's row is there.
    for (const auto& c : std::vector<Case>{{"velto", failed.id, true, "not from this window"},
                                           {"home", failed.id, false, "needs the confirmation"},
                                           {"home", queued.id, true, "not now"},
                                           {"home", bens.id, true, "not now"},
                                           {"home", std::string(32, 'f'), true, "not now"}}) {
        const auto answer = remove_row(app, *state, c.window, c.id, c.confirmed);
        ASSERT_FALSE(answer.has_value()) << c.answer;
        EXPECT_EQ(answer.error(), c.answer);
    }
    EXPECT_EQ(rows().size(), 4u);
    EXPECT_FALSE(app.saw("home:velto-import-changed"));

    ASSERT_TRUE(remove_row(app, *state, "home", failed.id, true).has_value());
    ASSERT_TRUE(remove_row(app, *state, "home", waiting.id, true).has_value());
    // Four rows less the failed and the waiting one: the queued row and Ben's are left.
    EXPECT_EQ(rows().size(), 2u);
    EXPECT_FALSE(std::filesystem::exists(copy));
    const auto ledger = vi::read_ledger(core::store::real_file_ops(), folder() / vi::kLedgerFile);
    ASSERT_TRUE(ledger.has_value());
    // A removed row must leave its key behind. The file is still on the recorder, and with neither
    // a row nor a key for it the next listing would plan it for copying again.
    EXPECT_TRUE(ledger->keys.contains(vi::take_key(kAnn, kRecorder, "RECORD", "REC_1.opus")));
    EXPECT_TRUE(ledger->keys.contains(vi::take_key(kAnn, kRecorder, "RECORD", "REC_4.opus")));
    EXPECT_TRUE(app.saw("home:velto-import-changed"));
}

// row_note_to_open has three outcomes: an error when it refuses, an id when the note can be
// opened, and success with nullopt when the account no longer holds the note. The last one also
// drops rows, so a 404 received for the wrong reason would lose a row whose note exists.
TEST_F(RowCommands, ASavedRowsNoteIsAskedForInTheRowsWorkspace) {
    // A team workspace's note is found only there: asked outside it, it would be called gone.
    const auto api_state = test::ann_signed_in(dir.path(), service.base_url(), kAnn, test::WithApi::Yes);
    service.on("GET", "/v1/recordings/rec-team", [](const test::RecordedRequest& req) {
        // The service answers 200 to a request that names the row's workspace and 404 to others.
        // If the header were left out, the row would be dropped as gone and the checks below would
        // fail.
        return req.header("x-mirt-workspace-id").value_or("") == "ws-team"
                   ? test::ScriptedResponse::json(200, R"({"id":"rec-team","status":"ready"})")
                   : test::ScriptedResponse::json(404, R"({"error":"not_found"})");
    });
    auto saved = row(kAnn, "REC_1.opus", vi::RowState::Saved);
    saved.recording_id = "rec-team";
    saved.workspace = "ws-team";
    put({saved});
    const auto opened = row_note_to_open(app, *api_state, "home", saved.id);
    ASSERT_TRUE(opened.has_value()) << opened.error();
    EXPECT_EQ(*opened, std::optional<std::string>("rec-team"));
    EXPECT_EQ(rows().size(), 1u);

    // A note the account no longer holds: every take of it leaves with the row opened.
    service.on("GET", "/v1/recordings/rec-gone", test::ScriptedResponse::json(404, R"({"error":"not_found"})"));
    auto first = row(kAnn, "REC_2.opus", vi::RowState::Saved);
    auto second = row(kAnn, "REC_3.opus", vi::RowState::Saved);
    // Two rows share one recording id, as takes that became one note do. Opening the first must
    // take the second along, or a row would stay that points at a note nobody can open.
    first.recording_id = second.recording_id = "rec-gone";
    put({saved, first, second});
    const auto gone = row_note_to_open(app, *api_state, "home", first.id);
    ASSERT_TRUE(gone.has_value()) << gone.error();
    EXPECT_EQ(*gone, std::nullopt);
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows()[0].id, saved.id);
}

// The ledger key has to be on the disk before the row goes. If the key cannot be written, the
// command answers with an error and the row stays, so the person can still see it and try again.
TEST_F(RowCommands, ALedgerThatCannotBeWrittenRemovesNothing) {
    const auto failed = row(kAnn, "REC_1.opus", vi::RowState::Failed);
    put({failed});
    test::FaultyFileOps faulty;
    faulty.fail(test::FaultyFileOps::Op::Write, "ledger");
    set_import_file_ops(&faulty);
    test::LogCapture log;
    EXPECT_EQ(remove_row(app, *state, "home", failed.id, true).error(), "not removed");
    set_import_file_ops(nullptr);
    EXPECT_EQ(rows().size(), 1u);
    EXPECT_TRUE(log.contains("velto import: the ledger could not be written ("));
}

// Once the ledger holds the key, no rows write gets through: as if velto stopped between the two.
class StopAfterTheLedger final : public test::FaultyFileOps {
public:
    // The three overrides carry out the operation first and then look at the path, so the trap is
    // set whether the ledger is written in place, appended to or renamed into its name.
    std::error_code write(const std::filesystem::path& path, std::string_view bytes,
                          core::store::Flush flush) override {
        return after(path, FaultyFileOps::write(path, bytes, flush));
    }
    std::error_code append(const std::filesystem::path& path, std::string_view bytes,
                           core::store::Flush flush) override {
        return after(path, FaultyFileOps::append(path, bytes, flush));
    }
    std::error_code rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
        // The target is what counts here: a file written under a temporary name becomes the ledger
        // by this rename.
        return after(to, FaultyFileOps::rename(from, to));
    }

private:
    // Arms the faults only after an operation on the ledger that succeeded, and returns that
    // operation's own result unchanged, so remove_row sees its key as written. The file name is
    // compared, not the whole path, so a folder's name cannot set it off.
    std::error_code after(const std::filesystem::path& path, std::error_code error) {
        if (!error && path.filename().string().find("ledger") != std::string::npos) {
            // Both operations are blocked because a save of the rows ends in a rename: neither a
            // new file nor the last step of one already written may get through.
            fail(Op::Write, "rows");
            fail(Op::Rename, "rows");
        }
        return error;
    }
};

// A row waiting for its velto that is removed, with a stop between its key and its rows write:
// it is left failed, which no pass copies again and no step sends.
TEST_F(RowCommands, ARemoveStoppedAfterItsKeyLeavesNothingToImport) {
    const auto waiting = row(kAnn, "REC_1.opus", vi::RowState::WaitsForVelto);
    put({waiting});
    StopAfterTheLedger stopped;
    set_import_file_ops(&stopped);
    (void)remove_row(app, *state, "home", waiting.id, true);
    set_import_file_ops(nullptr);
    ASSERT_EQ(rows().size(), 1u);
    // No rows write got through after the key, so this Failed must have been written before it.
    // The order of a Remove is therefore: the row to Failed, the key to the ledger, the row off
    // the list. Left as WaitsForVelto, the row would still look like one to copy.
    EXPECT_EQ(rows()[0].state, vi::RowState::Failed);
    const auto ledger = vi::read_ledger(core::store::real_file_ops(), folder() / vi::kLedgerFile);
    ASSERT_TRUE(ledger.has_value());
    EXPECT_TRUE(ledger->keys.contains(vi::take_key(kAnn, kRecorder, "RECORD", "REC_1.opus")));
    EXPECT_TRUE(vi::files_to_plan(kAnn, kRecorder, {{"RECORD", "REC_1.opus", 3}}, ledger->keys, rows()).empty());
    // The person can remove it again, and then it is gone.
    EXPECT_TRUE(remove_row(app, *state, "home", waiting.id, true).has_value());
    // The key was already in the ledger from the stopped attempt; finding it there does not keep
    // the second Remove from finishing.
    EXPECT_TRUE(rows().empty());
}

TEST_F(RowCommands, TryAgainPutsBackAStoppedRowAndAsksForAPass) {
    const auto unopened = row(kAnn, "REC_1.opus", vi::RowState::CouldNotOpen);
    const auto quota = row(kAnn, "REC_2.opus", vi::RowState::QuotaReached);
    const auto saved = row(kAnn, "REC_3.opus", vi::RowState::Saved);
    put({unopened, quota, saved});
    // The kept copy decides where a row goes on. This row has one and can be sent, so it becomes
    // Queued; the CouldNotOpen row has none and must be copied from the recorder again, so it
    // becomes WaitsForVelto.
    test::write_text(*vi::kept_copy_path(folder(), quota.id), "sealed");
    EXPECT_EQ(try_row_again(app, *state, "velto", unopened.id).error(), "not from this window");
    EXPECT_EQ(try_row_again(app, *state, "home", std::string(32, 'a')).error(), "no such row");
    EXPECT_EQ(try_row_again(app, *state, "home", saved.id).error(), "not now");
    // The three refusals must not have started a pass; a pass is asked for once a row was really
    // put back.
    EXPECT_EQ(passes, 0);
    ASSERT_TRUE(try_row_again(app, *state, "home", unopened.id).has_value());
    ASSERT_TRUE(try_row_again(app, *state, "home", quota.id).has_value());
    const auto all = rows();
    EXPECT_EQ(all[0].state, vi::RowState::WaitsForVelto);
    EXPECT_EQ(all[1].state, vi::RowState::Queued);
    EXPECT_EQ(all[1].changed_ms, now);
    EXPECT_EQ(passes, 1);  // the second request found the first pass still running
}

// A queued take that waits for a take of its recording that may never come: Try again ends the
// wait (the takes that are here then go up together), and Remove takes it off as a stopped row.
TEST_F(RowCommands, ATakeThatWaitsForAnotherCanBeSentAsItIsOrRemoved) {
    const auto first = row(kAnn, "REC_1.opus", vi::RowState::Queued);
    const auto second = row(kAnn, "REC_2.opus", vi::RowState::Queued);
    // The third take could not be opened, so it is in the list but cannot go up. This is what
    // keeps the two queued takes waiting.
    const auto third = row(kAnn, "REC_3.opus", vi::RowState::CouldNotOpen);
    put({first, second, third});
    const auto groups_file = folder() / vi::kTakeGroupsFile;
    ASSERT_FALSE(vi::TakeGroup::write_list(core::store::real_file_ops(), groups_file,
                                           {{{first.name, second.name, third.name}, now, 60'000}}));
    // Reads the groups file anew at each call, so the decisions below rest on what try_row_again
    // wrote there and not on the group this test made.
    const auto group = [&] { return vi::read_take_groups(core::store::real_file_ops(), groups_file).value(); };
    ASSERT_EQ(vi::take_group_to_join(group()[0], rows(), kAnn, now).kind, vi::JoinDecision::Kind::Wait);
    ASSERT_TRUE(try_row_again(app, *state, "home", first.id).has_value());
    // A pass is asked for although no row changed its state: the takes that are free to go now
    // need one to send them.
    EXPECT_EQ(passes, 1);
    EXPECT_EQ(vi::take_group_to_join(group()[0], rows(), kAnn, now),
              (vi::JoinDecision{vi::JoinDecision::Kind::Join, {first.id, second.id}}));
    // The rows are as they were: only the wait ended.
    EXPECT_EQ(rows()[0].state, vi::RowState::Queued);
    EXPECT_EQ(rows()[2].state, vi::RowState::CouldNotOpen);
    // No longer held, the queued take is not removed; one that still waits is.
    EXPECT_EQ(remove_row(app, *state, "home", first.id, true).error(), "not now");
    // Writing the group afresh puts back the wait that Try again ended. The row is Queued as
    // before, yet the call refused just above now succeeds: it is the wait, not the state, that
    // allows the Remove.
    ASSERT_FALSE(vi::TakeGroup::write_list(core::store::real_file_ops(), groups_file,
                                           {{{first.name, second.name, third.name}, now, 0}}));
    test::write_text(*vi::kept_copy_path(folder(), first.id), "sealed");
    ASSERT_TRUE(remove_row(app, *state, "home", first.id, true).has_value());
    EXPECT_EQ(rows().size(), 2u);
    EXPECT_FALSE(std::filesystem::exists(*vi::kept_copy_path(folder(), first.id)));
}

// A saved recording's copy whose delete failed is deleted again at the next cycle of the same run,
// as the log says; one whose row was taken up again since is left alone.
TEST_F(RowCommands, ASavedCopyWhoseDeleteFailedIsTriedAgainAtTheNextCycle) {
    const auto saved = row(kAnn, "REC_1.opus", vi::RowState::Saved);
    put({saved});
    const auto copy = *vi::kept_copy_path(folder(), saved.id);
    test::write_text(copy, "sealed");
    test::FaultyFileOps faulty;
    set_import_file_ops(&faulty);
    // A kept copy is found by its row's id, so naming the id here makes the delete of this one
    // copy fail.
    faulty.fail(test::FaultyFileOps::Op::Remove, saved.id);
    {
        RowsStep step(app, *state, kAnn);
        step.copies_to_drop.push_back(saved.id);
        (void)change_row(app, *state, kAnn, saved.id, [](vi::Row&, std::uint64_t) {});
        // The save succeeds although the copy could not be deleted. The rows are on the disk by
        // then, and a copy left over costs space but no recording, so the delete is put off and
        // not reported as a failed save.
        EXPECT_TRUE(step.save());
    }
    EXPECT_TRUE(std::filesystem::exists(copy));
    // finish_removals also succeeds while the delete still fails, and it keeps the copy on its
    // list: the call after heal() deletes it without being told the id again.
    ASSERT_TRUE(finish_removals(app, *state, kAnn).has_value());
    EXPECT_TRUE(std::filesystem::exists(copy));
    faulty.heal();
    ASSERT_TRUE(finish_removals(app, *state, kAnn).has_value());
    EXPECT_FALSE(std::filesystem::exists(copy));
}

TEST_F(RowCommands, ProgressScriptAndCopyProgressForThePersonOnly) {
    // With no progress the script still sets the object, to zeros, so a page that shows old
    // numbers is reset. The object is assigned before the event is sent, so a listener that reads
    // the window's value finds the new one.
    EXPECT_EQ(progress_script(std::nullopt),
              "window.__VELTO_IMPORT_PROGRESS__={done:0,total:0,finished:false};window.dispatchEvent(new "
              "CustomEvent('velto:import-progress',{detail:window.__VELTO_IMPORT_PROGRESS__}))");
    EXPECT_TRUE(progress_script(vi::Progress{2, 3, true})
                    .starts_with("window.__VELTO_IMPORT_PROGRESS__={done:2,total:3,finished:true};"));
    // The counter belongs to the process and other tests may have moved it, so the difference is
    // checked and not the value.
    const auto before = copy_progress_counter();
    set_copy_progress(kAnn, 2, 5);
    EXPECT_EQ(copy_progress(kAnn), (std::pair<std::uint32_t, std::uint32_t>{2, 5}));
    // The progress is tied to the person it was set for: Ben gets none, not Ann's numbers, while
    // her copy runs.
    EXPECT_FALSE(copy_progress(kBen).has_value());
    clear_copy_progress();
    EXPECT_FALSE(copy_progress(kAnn).has_value());
    EXPECT_EQ(copy_progress_counter(), before + 1);
}

TEST_F(RowCommands, ResumeRowsPutsBackWhatAnEarlierRunLeftHalfWay) {
    auto bens = row(kAnn, "REC_4.opus", vi::RowState::Copying);
    bens.owner = kBen;
    put({row(kAnn, "REC_1.opus", vi::RowState::Copying), row(kAnn, "REC_2.opus", vi::RowState::Uploading),
         row(kAnn, "REC_3.opus", vi::RowState::Queued), bens});
    test::LogCapture log;
    resume_rows(app, *state, kAnn);
    const auto all = rows();
    // An interrupted copy starts over from the recorder, while an interrupted upload goes back to
    // the queue. Row 3 was not half way and is not counted, and Ben's row is left as it is
    // although it lies in Ann's file, so the log says 2.
    EXPECT_EQ(all[0].state, vi::RowState::WaitsForVelto);
    EXPECT_EQ(all[1].state, vi::RowState::Queued);
    EXPECT_EQ(all[2].state, vi::RowState::Queued);
    EXPECT_EQ(all[3].state, vi::RowState::Copying);
    EXPECT_TRUE(log.contains("velto import: 2 recording(s) an earlier run left unfinished go on"));
    EXPECT_TRUE(app.saw("home:velto-import-changed"));
    // A fresh FakeApp, since the first has already seen the event. The second call finds nothing
    // to put back: that is a success, and it announces nothing.
    test::FakeApp quiet;
    EXPECT_TRUE(resume_rows(quiet, *state, kAnn));
    EXPECT_FALSE(quiet.saw("home:velto-import-changed"));

    // A change that does not reach the disk fails the cycle's first step and claims nothing.
    put({row(kAnn, "REC_5.opus", vi::RowState::Copying)});
    test::FaultyFileOps faulty;
    faulty.fail(test::FaultyFileOps::Op::Write, "rows.json");
    set_import_file_ops(&faulty);
    test::LogCapture failed;
    EXPECT_FALSE(resume_rows(app, *state, kAnn));
    set_import_file_ops(nullptr);
    EXPECT_FALSE(failed.contains("left unfinished go on"));
    EXPECT_EQ(rows().at(0).state, vi::RowState::Copying);
}

TEST_F(RowCommands, WaitingPrunesSavedRowsOfTwelveHoursAndAnUnknownRowChangesNothing) {
    auto old = row(kAnn, "REC_1.opus", vi::RowState::Saved);
    // Twelve hours are 43,200,000 ms. This row is exactly that old and goes; the next one is 1 ms
    // younger and stays, so the limit itself counts as old.
    old.changed_ms = now - 43'200'000;
    auto young = row(kAnn, "REC_2.opus", vi::RowState::Saved);
    young.changed_ms = now - 43'199'999;
    const auto copying = row(kAnn, "REC_3.opus", vi::RowState::Copying);
    put({old, young, copying});
    // An unknown id gives no row, and the pruning does not happen either: the old row is still
    // there, so the count stays 3.
    EXPECT_FALSE(row_waits_for_recorder(app, *state, kAnn, std::string(32, 'b')).has_value());
    EXPECT_EQ(rows().size(), 3u);
    const auto changed = row_waits_for_recorder(app, *state, kAnn, copying.id);
    ASSERT_TRUE(changed.has_value());
    EXPECT_EQ(changed->state, vi::RowState::WaitsForVelto);
    const auto all = rows();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].name, "REC_2.opus");
}

TEST_F(RowCommands, ACopyingRowStartsAgainAndASaveThatFailsStillAnnounces) {
    auto failed = row(kAnn, "REC_1.opus", vi::RowState::Failed);
    failed.attempts = 3;
    failed.next_try_ms = 99;
    failed.order = 4;
    failed.started_ms = 7;
    failed.cut = true;
    put({failed});
    const auto id = row_copying(app, *state, kAnn, kRecorder, {"RECORD", "REC_1.opus", 12}, std::nullopt);
    // The id does not depend on the length. The row was made with 3 seconds and is listed with 12
    // now, yet it is found again and not added a second time.
    EXPECT_EQ(id, failed.id);
    auto all = rows();
    EXPECT_EQ(all[0].state, vi::RowState::Copying);
    // A new start clears what belonged to the failed try (attempts, next try, cut) and takes the
    // new length. The order and the start time stay, so the row keeps its place in the list.
    EXPECT_EQ(all[0].attempts, 0u);
    EXPECT_EQ(all[0].next_try_ms, 0u);
    EXPECT_FALSE(all[0].cut);
    EXPECT_EQ(all[0].listed_seconds, 12u);
    EXPECT_EQ(all[0].order, 4u);
    EXPECT_EQ(all[0].started_ms, 7u);
    const auto added = row_copying(app, *state, kAnn, kRecorder, {"RECORD", "REC_2.opus", 1}, std::nullopt);
    // A new row goes behind the highest order in use: 4 + 1 = 5.
    EXPECT_EQ(rows().back().order, 5u);

    test::FaultyFileOps faulty;
    faulty.fail(test::FaultyFileOps::Op::Write, "rows.json");
    set_import_file_ops(&faulty);
    test::FakeApp other;
    test::LogCapture log;
    // The id comes back although the row did not reach the disk, so a caller cannot take it as
    // proof of a save. The window is told all the same.
    EXPECT_EQ(row_copying(other, *state, kAnn, kRecorder, {"RECORD", "REC_9.opus", 1}, std::nullopt),
              vi::row_id(kAnn, kRecorder, "RECORD", "REC_9.opus"));
    set_import_file_ops(nullptr);
    EXPECT_TRUE(other.saw("home:velto-import-changed"));
    EXPECT_TRUE(log.contains("velto import: the rows could not be saved (permission denied)"));
    // Forget takes the row and its kept copy.
    const auto copy = *vi::kept_copy_path(folder(), added);
    test::write_text(copy, "x");
    forget_row(app, *state, kAnn, added);
    EXPECT_FALSE(std::filesystem::exists(copy));
    // Two rows were on the disk and one was forgotten. REC_9, whose save failed, has left nothing
    // behind.
    EXPECT_EQ(rows().size(), 1u);
}

TEST_F(RowCommands, AStepHoldsItsChangesInSightAndWritesThemOnceBeforeWhatFollows) {
    const auto kept = row(kAnn, "REC_1.opus", vi::RowState::Uploading);
    put({kept});
    // Reads the file itself, past the step, because read_rows of the program would show the held
    // rows as well.
    const auto on_disk = [&] {
        auto read = vi::read_rows(core::store::real_file_ops(), rows_path(*state, kAnn));
        return read ? read->size() : 0u;
    };
    const auto copy = *vi::kept_copy_path(folder(), kept.id);
    test::write_text(copy, "sealed");
    // The step gets a pointer to this ledger, so it is declared outside the step's block and
    // outlives it.
    vi::Ledger ledger{folder() / vi::kLedgerFile, {}};
    // No fault is set at first: it stands in to count the operations.
    test::FaultyFileOps counting;
    set_import_file_ops(&counting);
    {
        RowsStep step(app, *state, kAnn);
        step.ledger = &ledger;
        for (int i = 2; i <= 4; ++i)
            (void)row_copying(app, *state, kAnn, kRecorder, {"RECORD", fmt::format("REC_{}.opus", i), 3}, std::nullopt);
        EXPECT_TRUE(change_row(app, *state, kAnn, kept.id,
                               [](vi::Row& r, std::uint64_t at) { set_row_state(r, vi::RowState::Saved, at); }));
        // Keys and copies named on the step wait for its save. A key written or a copy deleted
        // before the row's new state is on the disk could, after a stop, leave a row that can be
        // neither sent nor copied again.
        step.ledger_keys.push_back("k1");
        step.copies_to_drop.push_back(kept.id);
        // Held: the disk still has the one row, a look from another thread sees all four, and
        // nothing that must follow the rows has happened.
        std::size_t seen = 0;
        std::thread([&] { seen = read_rows(*state, kAnn).size(); }).join();
        EXPECT_EQ(seen, 4u);
        EXPECT_EQ(on_disk(), 1u);
        EXPECT_TRUE(ledger.keys.empty());
        EXPECT_TRUE(std::filesystem::exists(copy));
        EXPECT_TRUE(step.save());
        // Four row changes were held, three new rows and one state, and one rename of the rows
        // file wrote them all.
        EXPECT_EQ(counting.count(test::FaultyFileOps::Op::Rename, "rows.json"), 1u);
        EXPECT_EQ(on_disk(), 4u);
        EXPECT_TRUE(ledger.keys.contains("k1"));
        EXPECT_FALSE(std::filesystem::exists(copy));

        // A save that fails drops what it held and what would have followed it.
        (void)row_copying(app, *state, kAnn, kRecorder, {"RECORD", "REC_5.opus", 3}, std::nullopt);
        step.ledger_keys.push_back("k2");
        counting.fail(test::FaultyFileOps::Op::Rename, "rows.json");
        EXPECT_FALSE(step.save());
        // Healed while the step is still open, so from here on nothing would keep a leftover
        // change from the disk. The checks after the block show that REC_5 and its key were really
        // dropped and not just delayed.
        counting.heal();
    }
    EXPECT_EQ(on_disk(), 4u);
    EXPECT_EQ(rows().size(), 4u);
    EXPECT_FALSE(ledger.keys.contains("k2"));
}

}  // namespace
}  // namespace row_commands_test
}  // namespace velto::app::velto_import

namespace velto::app::velto_import {
namespace row_commands_test {
namespace {

TEST_F(RowCommands, WhatFollowsTheRowsWaitsForTheirWriteAndAKeyThatIsNotWrittenFailsTheSave) {
    const auto gone = row(kAnn, "REC_1.opus", vi::RowState::Failed);
    put({gone});
    const auto copy = *vi::kept_copy_path(folder(), gone.id);
    test::write_text(copy, "sealed");
    test::FaultyFileOps faulty;
    set_import_file_ops(&faulty);

    // forget_row: the copy stays while the row's end is not on the disk, or only held.
    faulty.fail(test::FaultyFileOps::Op::Rename, "rows.json");
    // If the copy went although the row stayed on the disk, the row would have nothing left to
    // send.
    EXPECT_FALSE(forget_row(app, *state, kAnn, gone.id));
    EXPECT_TRUE(std::filesystem::exists(copy));
    faulty.heal();
    {
        RowsStep step(app, *state, kAnn);
        // Inside a step, true means that the change is held, not that it is written; the copy
        // therefore goes with save() and not with this call.
        EXPECT_TRUE(forget_row(app, *state, kAnn, gone.id));
        EXPECT_TRUE(std::filesystem::exists(copy));
        EXPECT_TRUE(step.save());
        EXPECT_FALSE(std::filesystem::exists(copy));
    }

    // A ledger key that is not written fails the save: the copies named stay.
    test::write_text(copy, "sealed");
    vi::Ledger ledger{folder() / vi::kLedgerFile, {}};
    faulty.fail(test::FaultyFileOps::Op::Write, "ledger");
    {
        RowsStep step(app, *state, kAnn);
        step.ledger = &ledger;
        step.ledger_keys.push_back("k1");
        step.copies_to_drop.push_back(gone.id);
        // The order of a save shows here: rows, then ledger keys, then copies. A key that fails
        // stops what comes after it, unlike a copy that cannot be deleted, which leaves the save
        // successful.
        EXPECT_FALSE(step.save());
        faulty.heal();
    }
    EXPECT_TRUE(std::filesystem::exists(copy));
    // The ledger in memory must not hold a key the disk does not have, or this run would treat the
    // file as done while the next run would not.
    EXPECT_FALSE(ledger.keys.contains("k1"));
}

TEST_F(RowCommands, TryAgainSaysWhenItDidNotTakeAndCopiesAgainWhatLostItsCopy) {
    const auto with_copy = row(kAnn, "REC_1.opus", vi::RowState::Failed);
    const auto without = row(kAnn, "REC_2.opus", vi::RowState::Failed);
    put({with_copy, without});
    test::write_text(*vi::kept_copy_path(folder(), with_copy.id), "sealed");

    test::FaultyFileOps faulty;
    faulty.fail(test::FaultyFileOps::Op::Rename, "rows.json");
    set_import_file_ops(&faulty);
    EXPECT_EQ(try_row_again(app, *state, "home", with_copy.id).error(), "not saved");
    set_import_file_ops(nullptr);
    // No pass is started for a change that was not saved; it would find the row still Failed.
    EXPECT_EQ(passes, 0);
    EXPECT_EQ(rows().at(0).state, vi::RowState::Failed);

    struct Case {
        std::string id;
        vi::RowState now;
    };
    // The first row is the one whose save failed above. The same command works once the disk does,
    // so the failed try left nothing in the way.
    for (const auto& c : {Case{with_copy.id, vi::RowState::Queued}, Case{without.id, vi::RowState::WaitsForVelto}}) {
        ASSERT_TRUE(try_row_again(app, *state, "home", c.id).has_value());
        EXPECT_EQ(find_row(*state, kAnn, c.id)->state, c.now);
    }
}

}  // namespace
}  // namespace row_commands_test
}  // namespace velto::app::velto_import

namespace velto::app::velto_import {
namespace row_commands_test {
namespace {

// A page's command while a pass holds the rows (on another thread) writes its own change over what
// the disk holds, without the pass's: a row the pass made saved goes to the disk only with the
// pass's save, after the record of what may leave the velto. A Remove then keeps its ledger key
// beside the keys the pass writes from the ledger it read at its start.
TEST_F(RowCommands, ACommandBesideAHeldStepWritesOnlyItsOwnChangeAndItsLedgerKey) {
    const auto going = row(kAnn, "REC_20261219093000.opus", vi::RowState::Uploading);
    const auto again = row(kAnn, "REC_20261219093100.opus", vi::RowState::Failed);
    const auto gone = row(kAnn, "REC_20261219093200.opus", vi::RowState::Failed);
    put({going, again, gone});
    const auto on_disk = [&] {
        std::map<std::string, vi::RowState> states;
        if (auto read = vi::read_rows(core::store::real_file_ops(), rows_path(*state, kAnn)))
            for (const auto& r : *read) states[r.name] = r.state;
        return states;
    };
    const auto leaving = [&] {
        auto read = vi::read_waiting(core::store::real_file_ops(), folder() / vi::kLeavingFile);
        return read ? read->size() : 0u;
    };
    // No ledger has been written yet: a ledger file that does not exist reads as an empty ledger,
    // not as an error.
    auto ledger = vi::read_ledger(core::store::real_file_ops(), folder() / vi::kLedgerFile);
    ASSERT_TRUE(ledger.has_value());
    {
        RowsStep step(app, *state, kAnn);
        step.ledger = &*ledger;
        ASSERT_TRUE(change_row(app, *state, kAnn, going.id,
                               [](vi::Row& r, std::uint64_t at) { set_row_state(r, vi::RowState::Saved, at); }));
        // Held like the row's change. The save writes this record before the row: a saved row on
        // the disk without it would leave no trace that the file may leave the recorder.
        step.leaving.push_back({kAnn, kRecorder, "RECORD", going.name, 10, std::string(64, 'a'), 3, 0});
        std::expected<void, std::string> tried, removed;
        // The commands run on a thread of their own because a change made on the step's thread is
        // held by the step. From another thread they write at once, as a page's command does
        // beside a pass.
        std::thread([&] {
            tried = try_row_again(app, *state, "home", again.id);
            removed = remove_row(app, *state, "home", gone.id, true);
        }).join();
        ASSERT_TRUE(tried.has_value()) << tried.error();
        ASSERT_TRUE(removed.has_value()) << removed.error();
        // The commands rewrote the rows file, yet the first row is still Uploading there: they
        // started from the disk's list and not from the one the step shows.
        EXPECT_EQ(on_disk(), (std::map<std::string, vi::RowState>{{going.name, vi::RowState::Uploading},
                                                                  {again.name, vi::RowState::WaitsForVelto}}));
        EXPECT_EQ(leaving(), 0u);
        step.ledger_keys.push_back(vi::take_key(kAnn, kRecorder, "RECORD", going.name));
        ASSERT_TRUE(step.save());
        EXPECT_EQ(leaving(), 1u);
        // The step began while the second row was Failed and the third was listed. Its save must
        // carry over only its own change, or it would undo both commands.
        EXPECT_EQ(on_disk(), (std::map<std::string, vi::RowState>{{going.name, vi::RowState::Saved},
                                                                  {again.name, vi::RowState::WaitsForVelto}}));
    }
    const auto after = vi::read_ledger(core::store::real_file_ops(), folder() / vi::kLedgerFile);
    ASSERT_TRUE(after.has_value());
    // The step's ledger was read before the Remove wrote its key. Both keys on the disk show that
    // the save added its own key to what was there and did not write back its older set.
    EXPECT_EQ(after->keys, (std::set<std::string>{vi::take_key(kAnn, kRecorder, "RECORD", going.name),
                                                  vi::take_key(kAnn, kRecorder, "RECORD", gone.name)}));
}

}  // namespace
}  // namespace row_commands_test
}  // namespace velto::app::velto_import
