// The account step and the upload of one recording against a scripted service: which rows are
// due, the retry waits, one device list, one Me and one consent request per workspace per step,
// the states of refused rows, the upload record and every result of an upload, the kept copy that
// must read whole (or is copied again), and the recording time in a zone with daylight-saving changes.
#include "app/velto_import/account_step.h"
#include "tests/support/env_var.h"

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <set>

#include "app/state/uptime.h"
#include "app/velto_import/bar.h"
#include "app/velto_import/results.h"
#include "app/velto_import/rows.h"
#include "core/velto_import/ogg_opus.h"
#include "platform/local_time.h"
#include "tests/app/velto_import/import_rig.h"
#include "tests/support/faulty_file_ops.h"
#include "tests/support/log_capture.h"

namespace velto::test::account_step_test {
namespace {

using namespace import_rig;
namespace vim = app::velto_import;
using S = vi::RowState;

class AccountStep : public ImportRig {
protected:
    void step(bool upload = true) {
        core::recorder::RecorderSwitches sw;
        sw.import = true;
        sw.import_upload = upload;
        vim::account_step(app, *state, kAnn, sw);
    }
    vi::Row kept(const std::string& name, std::uint64_t order, std::string audio = "OggS audio of a take") {
        auto r = queued_row(name, order);
        keep_copy(r, audio);
        return r;
    }
    std::size_t service_calls() const {
        std::size_t n = 0;
        for (const auto& r : service.requests()) n += r.path.starts_with("/v1/") ? 1 : 0;
        return n;
    }
};

TEST(AccountStepRules, RetryWaitsDoubleUpToFifteenMinutes) {
    const std::pair<std::uint32_t, std::uint64_t> waits[] = {{0, 30'000},   {1, 60'000},   {2, 120'000},
                                                             {3, 240'000},  {4, 480'000},  {5, 900'000},
                                                             {10, 900'000}, {11, 900'000}, {UINT32_MAX, 900'000}};
    for (const auto& [attempts, ms] : waits) EXPECT_EQ(vim::retry_wait_ms(attempts), ms) << attempts;

    vi::Row r;
    r.state = S::WaitsForInternet;
    r.attempts = 3;
    vim::put_in_state(r, S::WaitsForInternet, 1000);
    EXPECT_EQ(r.next_try_ms, 1000 + 240'000u);
    EXPECT_EQ(r.attempts, 4u);
    vim::put_in_state(r, S::WaitsForSignIn, 2000);
    EXPECT_EQ(r.next_try_ms, 2000 + 30'000u);
    EXPECT_EQ(r.attempts, 1u);
    EXPECT_EQ(r.changed_ms, 2000u);
    r.attempts = UINT32_MAX;
    vim::put_in_state(r, S::WaitsForSignIn, UINT64_MAX - 10);
    EXPECT_EQ(r.attempts, UINT32_MAX);
    EXPECT_EQ(r.next_try_ms, UINT64_MAX);
    vim::put_in_state(r, S::QuotaReached, 5000);
    EXPECT_EQ(r.next_try_ms, 0u);
    EXPECT_EQ(r.attempts, 0u);
}

TEST(AccountStepRules, DueRowsAreTheOwnersRetryRowsWhoseTimeHasComeOrLiesBeyondAnyWait) {
    const std::uint64_t now = 10'000'000;
    auto row = [&](S state, std::uint64_t next, const char* owner = kAnn) {
        vi::Row r;
        r.id = std::to_string(next) + vi::state_name(state).data();
        r.owner = owner;
        r.state = state;
        r.next_try_ms = next;
        return r;
    };
    const std::vector<vi::Row> rows = {row(S::Queued, now),
                                       row(S::Queued, now + 1),
                                       row(S::WaitsForConsent, 0),
                                       row(S::Failed, 0),
                                       row(S::Saved, 0),
                                       row(S::Queued, 0, "someone-else"),
                                       row(S::KeptOnPc, now + 900'000),
                                       row(S::WaitsForSignIn, now + 900'001),
                                       row(S::Uploading, 0),
                                       row(S::Copying, 0)};
    std::vector<std::string> due;
    for (const auto& r : vim::due_rows(rows, kAnn, now)) due.push_back(r.id);
    EXPECT_EQ(due, (std::vector<std::string>{rows[0].id, rows[2].id, rows[7].id, rows[8].id}));
}

TEST_F(AccountStep, NothingDueOrUploadsOffSendsNothingAndChangesNothing) {
    auto waiting = queued_row("REC_20250314_091500.opus", 1);
    waiting.next_try_ms = now + 1;
    write_rows({waiting});
    step();
    EXPECT_EQ(service_calls(), 0u);
    auto due = queued_row("REC_20250314_101500.opus", 2);
    write_rows({waiting, due});
    step(false);
    EXPECT_EQ(service_calls(), 0u);
    EXPECT_EQ(rows(), (std::vector<vi::Row>{waiting, due}));
}

TEST_F(AccountStep, WithoutATokenEveryDueRowWaitsForSignInAndNothingIsAsked) {
    write_rows({queued_row("REC_20250314_091500.opus", 1), queued_row("REC_20250314_101500.opus", 2)});
    (void)state->session->end_locally();
    step();
    EXPECT_EQ(service_calls(), 0u);
    for (const auto& r : rows()) {
        EXPECT_EQ(r.state, S::WaitsForSignIn);
        EXPECT_EQ(r.next_try_ms, now + 30'000);
        EXPECT_EQ(r.attempts, 1u);
    }
    EXPECT_TRUE(app.saw("home:velto-import-changed"));
}

TEST_F(AccountStep, ConsentIsAskedOncePerWorkspaceAndRefusedRowsSayWhy) {
    // Two recorders in two workspaces and one the account does not know; the second workspace's
    // consent request fails and stays failed for the step.
    bind_recorder("ws-1", "A1B2C3D4E5F6");
    bind_recorder("ws-2", "B1B2C3D4E5F6");
    consent_state = "not_granted";
    consent_failing = {"ws-2"};
    auto a1 = queued_row("REC_20250314_091500.opus", 1);
    auto a2 = queued_row("REC_20250314_092000.opus", 2);
    auto b1 = queued_row("REC_20250314_093000.opus", 3);
    b1.mac12 = "B1B2C3D4E5F6";
    auto b2 = queued_row("REC_20250314_094000.opus", 4);
    b2.mac12 = "B1B2C3D4E5F6";
    auto c1 = queued_row("REC_20250314_095000.opus", 5);
    c1.mac12 = "C1B2C3D4E5F6";
    auto c2 = queued_row("REC_20250314_096000.opus", 6);
    c2.mac12 = "C1B2C3D4E5F6";
    write_rows({c2, b2, a2, c1, b1, a1});
    step();
    EXPECT_EQ(requests_to("GET", "/v1/me/devices"), 1u);
    EXPECT_EQ(requests_to("GET", "/v1/me"), 1u);
    std::map<std::string, int> asked;
    for (const auto& r : service.requests_to("GET", "/v1/me/processing-consent"))
        ++asked[r.header("x-mirt-workspace-id").value_or("none")];
    EXPECT_EQ(asked, (std::map<std::string, int>{{"none", 1}, {"ws-1", 1}, {"ws-2", 1}}));
    EXPECT_EQ(row(a1.id)->state, S::WaitsForConsent);
    EXPECT_EQ(row(a2.id)->state, S::WaitsForConsent);
    EXPECT_EQ(row(b1.id)->state, S::WaitsForInternet);
    EXPECT_EQ(row(b2.id)->state, S::WaitsForInternet);
    EXPECT_EQ(row(c1.id)->state, S::NotOnAccount);
    EXPECT_EQ(row(c1.id)->next_try_ms, 0u);
    EXPECT_EQ(requests_to("POST", "/v1/recordings"), 0u);
}

TEST_F(AccountStep, ARecordingBecomesANoteWithTheRecordItsRowAsksFor) {
    bind_recorder();
    {
        std::lock_guard lk(state->settings->lock);
        state->settings->record.meetingLanguage = "de";
        state->settings->record.meetingLanguageFor = kAnn;
    }
    const auto later = kept("REC_20250314_101500.opus", 9);
    auto first = kept("REC_20250314_091500.opus", 1);
    first.cut = false;
    write_rows({later, first});
    LogCapture log;
    step();
    const auto made = road.recordings();
    ASSERT_EQ(made.size(), 2u);
    // In the import's order: the row of order 1 first.
    const auto body = nlohmann::json::parse(made[0].create_body);
    EXPECT_EQ(body["clientRecordingId"], *first.take_key);
    EXPECT_EQ(body["importChannel"], "recorder_ble");
    EXPECT_EQ(body["source"], "mirt_device");
    EXPECT_EQ(body["sourceDeviceSerial"], kRecorder);
    EXPECT_EQ(body["sourceDeviceFileIds"], nlohmann::json::array({"RECORD/REC_20250314_091500.opus"}));
    EXPECT_EQ(body["sourceDeviceTakeCount"], 1);
    EXPECT_TRUE(body.contains("recordedAt"));
    EXPECT_EQ(made[0].language, "de");
    const auto saved = row(first.id);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->state, S::Saved);
    EXPECT_EQ(saved->recording_id, made[0].id);
    EXPECT_FALSE(has_copy(first));
    const auto leaving = waiting();
    ASSERT_EQ(leaving.size(), 2u);
    EXPECT_EQ(leaving[0].name, first.name);
    EXPECT_EQ(leaving[0].sha256, recorder_bytes("OggS audio of a take").sha256);
    EXPECT_TRUE(log.contains("velto import: a recording became a note"));
    EXPECT_TRUE(app.saw("home-notice:pending-changed"));
    EXPECT_TRUE(app.saw("home:pending-changed"));
}

// A row taken up again from its kept copy has no listing's number: it waits for this run's first
// listing of its recorder, which gives the number its record to leave the recorder needs, so that
// with removal once saved on it does not stay on the recorder for good; an hour at most.
TEST_F(AccountStep, ARowTakenUpAgainWaitsForAListingThatGivesWhatItsRemovalNeeds) {
    bind_recorder();
    auto taken_up = kept("REC_20250314_091500.opus", 1);
    taken_up.listed_seconds.reset();
    taken_up.changed_ms = now;
    write_rows({taken_up});
    step();
    EXPECT_EQ(road.recordings().size(), 0u);
    EXPECT_EQ(row(taken_up.id)->state, S::Queued);
    vim::note_listing(kRecorder, {{"RECORD", taken_up.name, 60}});
    step();
    ASSERT_EQ(road.recordings().size(), 1u);
    const auto leaving = waiting();
    ASSERT_EQ(leaving.size(), 1u);
    EXPECT_EQ(leaving[0].listed_seconds, 60u);
}

// One whose file the recorder no longer lists goes up after that listing as well, and its saved row
// does not say it stays on the recorder: nothing of it is there.
TEST_F(AccountStep, ARowTakenUpAgainWhoseFileIsGoneGoesUpAndSaysNoStay) {
    bind_recorder();
    auto taken_up = kept("REC_20250314_091500.opus", 1);
    taken_up.listed_seconds.reset();
    taken_up.changed_ms = now;
    write_rows({taken_up});
    vim::note_listing(kRecorder, {{"RECORD", "REC_20250314_101500.opus", 60}});
    step();
    ASSERT_EQ(road.recordings().size(), 1u);
    const auto saved = row(taken_up.id);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->state, S::Saved);
    EXPECT_EQ(saved->stays, std::nullopt);
}

// Times kept on the disk are read by the next run on the same clock: the wall clock. A time an
// earlier version kept on its own run's clock counts as made when this run began.
TEST_F(AccountStep, TheImportClockIsTheWallClockAndOldTimesCountFromThisRunsStart) {
    vim::set_import_clock({});
    const auto wall = [] {
        return static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count());
    };
    const auto before = wall();
    const auto now_ms = vim::import_now_ms();
    EXPECT_GE(now_ms, before);
    EXPECT_LE(now_ms, wall());
    const auto lifted = vim::import_time_from_disk(5'000);
    EXPECT_LE(lifted, vim::import_now_ms());
    EXPECT_GE(lifted, before - app::state::uptime_ms() - 1'000);
    EXPECT_EQ(vim::import_time_from_disk(0), lifted);
    EXPECT_EQ(vim::import_time_from_disk(before - 60'000), before - 60'000);
    // A row saved an hour into an earlier run is shown for its twelve hours, not dropped at once.
    auto saved = queued_row("REC_20250314_091500.opus", 1);
    saved.state = S::Saved;
    saved.changed_ms = 3'600'000;
    write_rows({saved});
    const auto shown = vim::read_rows(*state, kAnn);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_GE(shown[0].changed_ms, vi::kWallClockFloorMs);
    EXPECT_EQ(vi::rows_for_view(shown, std::string(kAnn), std::nullopt, vim::import_now_ms()).size(), 1u);
    vim::set_import_clock([this] { return now.load(); });
}

// The takes of a paused recording whose group could not be written wait until it is: alone they
// would become a note each.
TEST_F(AccountStep, APausedRecordingWhoseGroupWasNotWrittenWaitsUntilItIs) {
    bind_recorder();
    std::string frames;
    for (int i = 0; i < 10; ++i) frames += "\x48" + std::string(39, '\x01');
    const auto ogg = vi::to_ogg_opus(frames);
    ASSERT_TRUE(ogg);
    const auto a = kept("REC_20250314_091500.opus", 1, *ogg);
    const auto b = kept("REC_20250314_091700.opus", 2, *ogg);
    write_rows({a, b});
    test::FaultyFileOps faulty;
    faulty.fail(test::FaultyFileOps::Op::Rename, "take-groups.json");
    vim::set_import_file_ops(&faulty);
    vim::keep_takes_together(state->data_folder, std::string(kAnn), {a.name, b.name});
    EXPECT_FALSE(std::filesystem::exists(folder() / "take-groups.json"));
    step();
    EXPECT_EQ(requests_to("POST", "/v1/recordings"), 0u);
    EXPECT_EQ(row(a.id)->state, S::Queued);
    // velto quits before the group reaches its file: after the next start its takes still wait.
    vim::detail::forget_unwritten_take_groups();
    step();
    EXPECT_EQ(requests_to("POST", "/v1/recordings"), 0u);
    EXPECT_EQ(row(b.id)->state, S::Queued);
    vim::detail::forget_unwritten_take_groups();
    vim::set_import_file_ops(nullptr);
    step();
    EXPECT_FALSE(std::filesystem::exists(folder() / "take-groups-unwritten.json"));
    ASSERT_EQ(road.recordings().size(), 1u);
    const auto body = nlohmann::json::parse(road.recordings()[0].create_body);
    EXPECT_EQ(body["sourceDeviceTakeCount"], 2);
    EXPECT_EQ(row(b.id)->state, S::Saved);
}

// A stop between a joined save and the group's drop leaves the group: the next step drops it, and a
// group with a take still to come stays.
TEST_F(AccountStep, AGroupWhoseTakesAreAllSavedGoesAtTheNextStep) {
    bind_recorder();
    auto a = queued_row("REC_20250314_091500.opus", 1);
    auto b = queued_row("REC_20250314_091700.opus", 2);
    auto c = queued_row("REC_20250314_101500.opus", 3);
    a.state = b.state = c.state = S::Saved;
    write_rows({a, b, c});
    const auto groups_path = folder() / "take-groups.json";
    ASSERT_FALSE(vi::TakeGroup::write_list(core::store::real_file_ops(), groups_path,
                                           {vi::TakeGroup{{a.name, b.name}, 1}, vi::TakeGroup{{c.name, "later"}, 1}}));
    step();
    const auto left = vi::read_take_groups(core::store::real_file_ops(), groups_path);
    ASSERT_TRUE(left);
    ASSERT_EQ(left->size(), 1u);
    EXPECT_EQ(left->front().names.front(), c.name);
    EXPECT_EQ(requests_to("POST", "/v1/recordings"), 0u);
}

TEST_F(AccountStep, TheChannelIsTheRecordersOwnOnlyWhenTheAccountGrantsIt) {
    bind_recorder();
    me = {{"user", {{"id", kAnn}}}, {"capabilities", {"recordings.other"}}};
    write_rows({kept("REC_20250314_091500.opus", 1)});
    step();
    ASSERT_EQ(road.recordings().size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(road.recordings()[0].create_body)["importChannel"], "recorder_usb");
}

TEST_F(AccountStep, EveryResultOfAnUploadLeavesItsState) {
    bind_recorder();
    struct Case {
        const char* name;
        int status;
        const char* body;
        bool ble;
        std::optional<S> state;  // none: the row and its copy are gone
        bool waits;
        bool leaves = false;  // the account holds it: it may leave the recorder
    };
    const Case cases[] = {
        {"bad request over the recorder's channel", 400, R"({"error":"invalid_request"})", true, S::WaitsForInternet,
         true},
        {"bad request over USB", 400, R"({"error":"invalid_request"})", false, S::Failed, false},
        {"trashed", 409, R"({"error":"recording_trashed"})", true, std::nullopt, false},
        {"quota", 402, R"({"error":"quota_exceeded"})", true, S::QuotaReached, false},
        {"already held", 200, R"({"id":"held-1","status":"ready","alreadyImported":true})", true, std::nullopt, false,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        me["capabilities"] = c.ble ? nlohmann::json::array({"recordings.importChannelBle"}) : nlohmann::json::array();
        const auto r = kept("REC_20250314_091500.opus", 1);
        write_rows({r});
        write_waiting({});
        road.refuse_creation(c.status, c.body);
        step();
        EXPECT_EQ(waiting().size(), c.leaves ? 1u : 0u);
        const auto after = row(r.id);
        if (!c.state) {
            EXPECT_FALSE(after);
            EXPECT_FALSE(has_copy(r));
        } else {
            ASSERT_TRUE(after);
            EXPECT_EQ(after->state, *c.state);
            EXPECT_EQ(after->next_try_ms, c.waits ? now + 30'000 : 0u);
            EXPECT_TRUE(has_copy(r));
        }
    }
    EXPECT_TRUE(app.saw("home:velto-import-changed"));
}

TEST_F(AccountStep, ASavedRowThatIsNotWrittenKeepsItsCopy) {
    bind_recorder();
    const auto r = kept("REC_20250314_091500.opus", 1);
    write_rows({r});
    test::FaultyFileOps faulty;
    faulty.fail(test::FaultyFileOps::Op::Rename, "rows.json");
    app::velto_import::set_import_file_ops(&faulty);
    LogCapture log;
    step();
    app::velto_import::set_import_file_ops(nullptr);
    EXPECT_EQ(road.recordings().size(), 1u);
    EXPECT_TRUE(log.contains("velto import: the rows could not be saved (permission denied)"));
    // The disk still says queued: the copy it needs for that stays. The record that it may leave went
    // first (the look asks the account before anything leaves).
    const auto after = row(r.id);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->state, S::Queued);
    EXPECT_TRUE(has_copy(r));
    EXPECT_EQ(waiting().size(), 1u);
}

// A kept copy goes up only when it reads whole; any other copy is fetched again from the recorder
// (its row waits for the velto, which the next pass copies although its key is in the ledger), and
// nothing is entered to leave the recorder.
TEST_F(AccountStep, OnlyACopyThatReadsWholeGoesUpAnyOtherIsCopiedAgain) {
    namespace sa = core::sealed_audio;
    bind_recorder();
    // Four records (the recorder's bytes, then 64 KiB, 64 KiB and the rest of the audio) between the
    // magic and the end mark.
    std::string audio(150'000, 'a');
    for (std::size_t i = 0; i < audio.size(); i += 1000) audio[i] = static_cast<char>('b' + i / 65'536);
    const auto headers = [](const std::string& bytes) {
        std::vector<std::size_t> at;
        for (std::size_t pos = 8; pos + 8 <= bytes.size();) {
            const auto h = sa::read_header(std::string_view(bytes).substr(pos, 8));
            if (!sa::is_valid_header(h)) break;
            at.push_back(pos);
            pos += 8 + h.sealed;
        }
        return at;
    };
    // Another copy of the same audio, whose records are sealed for its own file.
    const auto other = queued_row("REC_20250314_111500.opus", 2);
    keep_copy(other, audio);
    const auto other_bytes = read_text(*vi::kept_copy_path(folder(), other.id));
    const auto record = [&](const std::string& b, const std::vector<std::size_t>& at, std::size_t i) {
        return b.substr(at[i], at[i + 1] - at[i]);
    };
    struct Case {
        const char* name;
        std::function<void(std::string&, const std::vector<std::size_t>&)> spoil;  // none: the copy is missing
        bool unbound = false;  // kept as earlier versions kept copies
    };
    const Case cases[] = {
        {"missing", {}},
        {"a record dropped", [&](std::string& b, const auto& at) { b.erase(at[2], at[3] - at[2]); }},
        {"two records moved",
         [&](std::string& b, const auto& at) {
             const auto one = record(b, at, 1), two = record(b, at, 2);
             b.replace(at[1], one.size() + two.size(), two + one);
         }},
        {"a record repeated", [&](std::string& b, const auto& at) { b.insert(at[3], record(b, at, 2)); }},
        {"a record of another copy",
         [&](std::string& b, const auto& at) { b.replace(at[2], at[3] - at[2], record(other_bytes, at, 2)); }},
        {"kept before records were bound", [](std::string&, const auto&) {}, true},
        {"a record that does not open", [](std::string& b, const auto& at) { b[at[1] + 20] ^= 0x5a; }},
        {"a damaged header before the last records",
         [](std::string& b, const auto& at) { b.replace(at[1], 4, std::string(4, '\0')); }},
        {"cut inside its last record", [](std::string& b, const auto&) { b.resize(b.size() - 100); }},
        {"without its end mark", [](std::string& b, const auto&) { b.resize(b.size() - 8); }},
        {"bytes after its end mark", [](std::string& b, const auto&) { b += "x"; }},
        {"no record at all", [](std::string& b, const auto& at) { b.erase(at[0], b.size() - 8 - at[0]); }},
    };
    LogCapture log;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = queued_row("REC_20250314_101500.opus", 1);
        const auto path = *vi::kept_copy_path(folder(), r.id);
        std::filesystem::remove(path);
        if (c.unbound) {
            keep_unbound_copy(r, audio);
        } else if (c.spoil) {
            keep_copy(r, audio);
            auto bytes = read_text(path);
            const auto at = headers(bytes);
            ASSERT_EQ(at.size(), 4u);
            c.spoil(bytes, at);
            write_text(path, bytes);
        }
        write_rows({r});
        step();
        EXPECT_EQ(row(r.id)->state, S::WaitsForVelto);
        EXPECT_EQ(requests_to("POST", "/v1/recordings"), 0u);
        EXPECT_TRUE(waiting().empty());
        EXPECT_EQ(has_copy(r), static_cast<bool>(c.spoil));
        const std::set<std::string> ledger{vi::take_key(kAnn, kRecorder, r.dir, r.name)};
        EXPECT_EQ(vi::files_to_plan(kAnn, kRecorder, {{r.dir, r.name, 60}}, ledger, rows()).size(), 1u);
    }
    EXPECT_TRUE(
        log.contains("velto import: a kept copy does not read whole on this PC: it is copied again from the velto"));

    // The same copy whole goes up, and what may leave the recorder is its file as the recorder
    // handed it over: the upload names those bytes, and the record of what may leave holds them.
    const auto r = kept("REC_20250314_101500.opus", 1, audio);
    write_rows({r});
    step();
    EXPECT_EQ(row(r.id)->state, S::Saved);
    ASSERT_EQ(road.recordings().size(), 1u);
    EXPECT_EQ(road.recordings()[0].byte_size, audio.size());
    const auto recorder = recorder_bytes(audio);
    ASSERT_EQ(waiting().size(), 1u);
    EXPECT_EQ(waiting()[0].byte_size, recorder.size);
    EXPECT_EQ(waiting()[0].sha256, recorder.sha256);
    const auto body = nlohmann::json::parse(road.recordings()[0].create_body);
    EXPECT_EQ(body["sourceDeviceFiles"],
              nlohmann::json::array(
                  {{{"fileId", "RECORD/" + r.name}, {"byteSize", recorder.size}, {"sha256", recorder.sha256}}}));
}

// A copy written anew from an earlier version's once the recorder no longer had its file: the
// recorder's bytes are not known, so the upload names the file without them, nothing may leave the
// recorder on its word, and the saved row does not say the file stays on the recorder.
TEST_F(AccountStep, ACopyWhoseRecorderBytesAreNotKnownGoesUpAndLetsNothingLeave) {
    bind_recorder();
    const auto r = queued_row("REC_20250314_091500.opus", 1);
    ASSERT_FALSE(vim::keep_copy(*vi::kept_copy_path(folder(), r.id), kAnn, "OggS audio of a take", {},
                                platform::user_sealer(), vim::KeptFrom{kRecorder, r.dir, r.name, 9000, false}));
    write_rows({r});
    step();
    EXPECT_EQ(row(r.id)->state, S::Saved);
    EXPECT_EQ(row(r.id)->stays, std::nullopt);
    ASSERT_EQ(road.recordings().size(), 1u);
    EXPECT_TRUE(waiting().empty());
    const auto body = nlohmann::json::parse(road.recordings()[0].create_body);
    EXPECT_EQ(body["sourceDeviceFileIds"], nlohmann::json::array({"RECORD/" + r.name}));
    EXPECT_FALSE(body.contains("sourceDeviceFiles"));
}

TEST_F(AccountStep, AWorkspaceNameThatCannotGoIntoAHeaderKeepsTheRowWaiting) {
    bind_recorder("ws-1\r\nx-evil: 1");
    const auto r = kept("REC_20250314_091500.opus", 1);
    write_rows({r});
    step();
    EXPECT_EQ(row(r.id)->state, S::WaitsForInternet);
    EXPECT_EQ(requests_to("POST", "/v1/recordings"), 0u);
}

TEST_F(AccountStep, TheMeetingLanguageGoesOnlyWhenItIsThePersonsAndNotBlank) {
    const std::pair<const char*, const char*> cases[] = {{"de", "someone-else"}, {"   ", kAnn}};
    for (const auto& [language, owner] : cases) {
        {
            std::lock_guard lk(state->settings->lock);
            state->settings->record.meetingLanguage = language;
            state->settings->record.meetingLanguageFor = owner;
        }
        EXPECT_EQ(vim::import_transcript_language(*state, kAnn), std::nullopt) << language;
    }
}

class RecordedAt : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* tz = std::getenv("TZ")) old_ = tz;
        velto::test::set_env("TZ", "Europe/Berlin");
        tzset();
    }
    void TearDown() override {
        if (old_)
            velto::test::set_env("TZ", old_->c_str());
        else
            velto::test::unset_env("TZ");
        tzset();
    }
    std::optional<std::string> old_;
};

TEST_F(RecordedAt, BerlinTimesAcrossBothChangesAndStampsThatAreNoTime) {
    const std::pair<vi::Stamp, std::optional<std::string>> cases[] = {
        {{2025, 3, 14, 9, 15, 0}, "2025-03-14T08:15:00Z"},
        {{2025, 7, 14, 9, 15, 0}, "2025-07-14T07:15:00Z"},
        {{2025, 3, 30, 2, 30, 0}, std::nullopt},             // the clock skips it
        {{2025, 10, 26, 2, 30, 0}, "2025-10-26T00:30:00Z"},  // twice: the earlier
        {{2025, 2, 29, 9, 0, 0}, std::nullopt},
        {{2025, 13, 1, 9, 0, 0}, std::nullopt},
        {{2025, 1, 1, 24, 0, 0}, std::nullopt},
        {{2025, 1, 1, 9, 60, 0}, std::nullopt},
    };
    for (const auto& [stamp, text] : cases)
        EXPECT_EQ(vim::recorded_at_text(stamp), text) << stamp.year << "-" << stamp.month << "-" << stamp.day;
}

TEST_F(RecordedAt, FiveMinutesAheadCrossesMidnightInLocalTime) {
    const auto instant = platform::instant_of_local({2025, 6, 1, 23, 57, 30});
    ASSERT_TRUE(instant);
    EXPECT_EQ(vim::stamp_in_five_minutes(*instant), (vi::Stamp{2025, 6, 2, 0, 2, 30}));
}

}  // namespace
}  // namespace velto::test::account_step_test
