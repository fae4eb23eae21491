// The copy pass over a scripted recorder: what it copies, keeps and sets aside, how it retries a
// cut or short copy, and when it lets go; the kept copy is sealed Ogg Opus that opens with the
// person's label.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <deque>
#include <map>
#include <set>

#include "app/state/app_state.h"
#include "app/velto_import/account_step.h"
#include "app/velto_import/copy_pass.h"
#include "app/velto_import/keep.h"
#include "app/velto_import/row_commands.h"
#include "app/velto_import/rows.h"
#include "app/velto_import/switches.h"
#include "core/recorder/let_go.h"
#include "core/sealed_audio/sealed_audio.h"
#include "core/store/file_ops.h"
#include "core/velto_import/files.h"
#include "core/velto_import/keys.h"
#include "core/velto_import/ogg_opus.h"
#include "core/velto_import/removal_decisions.h"
#include "tests/app/signed_in_state.h"
#include "tests/support/fake_app.h"
#include "tests/support/faulty_file_ops.h"
#include "tests/support/heap_use.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_sealer.h"

namespace velto::app::velto_import {
namespace copy_pass_test {
namespace {

namespace vi = core::velto_import;
namespace rec = core::recorder;
constexpr const char* kAnn = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
constexpr const char* kRecorder = "A1B2C3D4E5F6";

std::string frames(std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        std::string f(vi::kFrameBytes, '\x22');
        f[0] = '\x48';
        f[1] = static_cast<char>(i);
        out += f;
    }
    return out;
}

rec::DownloadOutcome fetched(std::string audio, bool complete = true, std::int64_t short_by = 0) {
    rec::DownloadOutcome d;
    d.kind = rec::DownloadOutcome::Kind::Fetched;
    d.announced = 1000;
    d.received = static_cast<std::uint64_t>(1000 - short_by);
    d.audio_bytes = audio.size();
    d.sha256 = vi::sha256_hex("KAF1 file of " + audio).second;
    d.audio = std::move(audio);
    d.opened = true;
    d.complete = complete;
    return d;
}

class ScriptedRecorder final : public ImportRecorder {
public:
    rec::LinkCheck check_link(const std::optional<std::string>&) override { return link; }
    rec::RecordStateAnswer ask_record_state(const std::optional<std::string>&) override { return state; }
    std::optional<std::vector<rec::FileEntry>> list_files(const std::optional<std::string>&) override {
        if (after_listing) after_listing();
        return files;
    }
    rec::DownloadOutcome download(const std::optional<std::string>&, const rec::FileEntry&) override {
        ++downloads;
        if (on_download) on_download();
        if (answers.empty()) return rec::DownloadOutcome::failed();
        auto next = std::move(answers.front());
        answers.pop_front();
        return next;
    }
    rec::LinkCheck link{rec::LinkCheck::Kind::Linked, kRecorder};
    rec::RecordStateAnswer state = rec::RecordStateAnswer::Standby;
    std::vector<rec::FileEntry> files;
    std::deque<rec::DownloadOutcome> answers;
    std::function<void()> after_listing;
    std::function<void()> on_download;
    int downloads = 0;
};

class CopyPass : public ::testing::Test {
protected:
    CopyPass() {
        state = state::make_app_state(core::service::Environment::Prod, dir.path());
        rec::velto_import::link_gone().set(false);
        forget_listings();
        in.app = &app;
        in.state = state.get();
        in.user_id = kAnn;
        in.recorder = recorder;
        in.switches.import = true;
        in.switches.import_upload = false;
        in.sealer = &sealer;
        in.signed_in = [this] { return signed_in; };
        in.token_for = [](const std::string&) { return std::optional<std::string>("tok"); };
        in.devices = [](const std::string&) { return std::optional<core::service::DeviceList>(); };
        in.automatic = [](const std::string&, const std::optional<std::string>&) { return vi::Automatic::On; };
    }
    ~CopyPass() override {
        rec::velto_import::link_gone().set(false);
        set_import_file_ops(nullptr);
    }
    std::filesystem::path folder() const { return vi::import_folder(dir.path(), kAnn); }
    std::vector<vi::Row> rows() { return read_rows(*state, kAnn); }
    std::string row_of(const std::string& name) { return vi::row_id(kAnn, kRecorder, "RECORD", name); }
    // The kept copy's plain bytes, opened record by record under the person's label.
    // The audio of the file's kept copy: every record opens in its place of this copy (the first
    // holds the recorder's bytes the copy was made of, kept in `recorder_of`).
    std::optional<std::string> kept(const std::string& name) {
        namespace sa = core::sealed_audio;
        const auto path = vi::kept_copy_path(folder(), row_of(name));
        if (!path || !std::filesystem::exists(*path)) return std::nullopt;
        const auto bytes = test::read_text(*path);
        EXPECT_TRUE(bytes.starts_with(sa::kMagic));
        EXPECT_TRUE(bytes.ends_with(sa::kEndMark));
        std::vector<std::pair<std::size_t, sa::Header>> records;
        for (std::size_t at = 8; at + 8 < bytes.size();) {
            records.emplace_back(at, sa::read_header(std::string_view(bytes).substr(at, 8)));
            at += 8 + records.back().second.sealed;
        }
        std::string plain;
        for (std::size_t i = 0; i < records.size(); ++i) {
            const auto [at, h] = records[i];
            const auto place = sa::record_label(import_audio_data(kAnn), row_of(name), i,
                                                i + 1 == records.size() ? sa::IsLast::Yes : sa::IsLast::No);
            auto opened = sa::open_record(sealer, place, std::string_view(bytes).substr(at + 8, h.sealed), h.plain);
            if (!opened) return std::nullopt;
            if (i == 0)
                recorder_of[name] = *opened;
            else
                plain += *opened;
        }
        return plain;
    }

    test::TempDir dir{"velto-copy-pass"};
    test::FakeApp app;
    test::TestSealer sealer{dir / "sealer.key"};
    std::map<std::string, std::string> recorder_of;
    std::shared_ptr<state::AppState> state;
    std::shared_ptr<ScriptedRecorder> recorder = std::make_shared<ScriptedRecorder>();
    std::optional<std::string> signed_in = std::string(kAnn);
    CopyPassInputs in;
};

TEST_F(CopyPass, NewRecordingsAreKeptSealedAsOggOpusAndEndKeptOnPcWithoutUploads) {
    recorder->files = {{"RECORD", "REC_20261219093000.opus", 2}, {"RECORD", "REC_20261219094000.opus", 3}};
    recorder->answers = {fetched(frames(100)), fetched(frames(150))};
    test::LogCapture log;
    copy_pass(in);
    ASSERT_EQ(rows().size(), 2u);
    for (const auto& row : rows()) {
        EXPECT_EQ(row.state, vi::RowState::KeptOnPc) << row.name;
        EXPECT_TRUE(row.take_key.has_value());
        EXPECT_FALSE(row.cut);
    }
    EXPECT_EQ(kept("REC_20261219093000.opus"), vi::to_ogg_opus(frames(100)).value());
    EXPECT_EQ(kept("REC_20261219094000.opus"), vi::to_ogg_opus(frames(150)).value());
    // Each copy carries the recorder's own bytes as they came in, bound with it: what the account
    // is later asked about before the file leaves the recorder.
    EXPECT_EQ(recorder_of["REC_20261219093000.opus"], "velto-recorder-bytes\n1000\n" +
                                                          vi::sha256_hex("KAF1 file of " + frames(100)).second +
                                                          "\nA1B2C3D4E5F6\nRECORD\nREC_20261219093000.opus\n1000\n0");
    EXPECT_TRUE(log.contains("velto import: 2 recording(s) to import"));
    EXPECT_TRUE(app.saw("home:velto-import-changed"));
    // A kept copy is not done with: its row, not the ledger, keeps the next pass from copying it.
    const auto ledger = vi::read_ledger(core::store::real_file_ops(), folder() / vi::kLedgerFile);
    ASSERT_TRUE(ledger.has_value());
    EXPECT_TRUE(ledger->keys.empty());
    copy_pass(in);
    EXPECT_EQ(recorder->downloads, 2);
    EXPECT_FALSE(
        std::filesystem::exists(folder() / vi::kAudioFolder / (row_of("REC_20261219093000.opus") + ".partial")));
}

// Four files of the same size whose recorder paths agree two by two: four rows, four take keys (and
// so four notes); the two files whose own paths the recorder paths are keep the usual key.
TEST_F(CopyPass, FilesThatShareARecorderPathKeepKeysOfTheirOwn) {
    recorder->files = {{"RECORD", "REC_20261219093000.opus", 2},
                       {"record", "REC_20261219093000.opus", 2},
                       {"RECORD", "REC_20261219094000", 2},
                       {"RECORD", "REC_20261219094000.opus", 2}};
    for (int i = 0; i < 4; ++i) recorder->answers.push_back(fetched(frames(100)));
    copy_pass(in);
    std::map<std::string, std::string> keys;
    for (const auto& row : rows()) keys[row.dir + "/" + row.name] = row.take_key.value_or("");
    ASSERT_EQ(keys.size(), 4u);
    std::set<std::string> distinct;
    for (const auto& [path, key] : keys) distinct.insert(key);
    EXPECT_EQ(distinct.size(), 4u);
    for (const char* own : {"RECORD/REC_20261219093000.opus", "RECORD/REC_20261219094000.opus"})
        EXPECT_EQ(keys[own], vi::device_take_key(kRecorder, "RECORD", std::string(own).substr(7), 1000)) << own;

    // A file whose path-sharer was imported earlier and has left the recorder: its row still holds
    // the usual key, so the newcomer is named by its own path.
    auto gone = vi::Row::from_listing(kAnn, kRecorder, {"RECORD", "REC_20261219095000.opus", 2}, std::nullopt, {}, 0);
    gone.state = vi::RowState::Saved;
    gone.take_key = vi::device_take_key(kRecorder, "RECORD", "REC_20261219095000.opus", 1000);
    ASSERT_FALSE(vi::Row::write_list(core::store::real_file_ops(), folder() / vi::kRowsFile, {gone}));
    recorder->files = {{"record", "REC_20261219095000.opus", 2}};
    recorder->answers.push_back(fetched(frames(100)));
    copy_pass(in);
    const auto newcomer = vi::row_id(kAnn, kRecorder, "record", "REC_20261219095000.opus");
    std::optional<std::string> key;
    for (const auto& row : rows())
        if (row.id == newcomer) key = row.take_key;
    EXPECT_EQ(key, "dev:" + std::string(kRecorder) + ":record/REC_20261219095000.opus:1000");
}

// Each attempt's answers, what the row ends as, and whether it was kept cut.
TEST_F(CopyPass, ACutOrShortCopyIsTriedOnceMore) {
    struct Case {
        const char* what;
        std::vector<rec::DownloadOutcome> answers;
        vi::RowState state;
        bool cut;
        int downloads;
    };
    auto not_opened = fetched(frames(10));
    not_opened.opened = false;
    not_opened.audio.reset();
    const std::vector<Case> cases = {
        {"cut, then whole", {fetched(frames(60), false), fetched(frames(60))}, vi::RowState::KeptOnPc, false, 2},
        {"cut twice", {fetched(frames(60), false), fetched(frames(60), false)}, vi::RowState::KeptOnPc, true, 2},
        {"short twice",
         {fetched(frames(60), true, 5), fetched(frames(60), true, 5)},
         vi::RowState::WaitsForVelto,
         false,
         2},
        {"not opened twice", {not_opened, not_opened}, vi::RowState::CouldNotOpen, false, 2},
        {"not done, link up", {rec::DownloadOutcome::failed(), fetched(frames(60))}, vi::RowState::KeptOnPc, false, 2},
        {"the recorder records", {rec::DownloadOutcome::recording()}, vi::RowState::WaitsForVelto, false, 1},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string name = "REC_2026121909" + std::to_string(1000 + n++) + ".opus";
        recorder->files = {{"RECORD", name, 5}};
        recorder->answers.assign(c.answers.begin(), c.answers.end());
        recorder->downloads = 0;
        copy_pass(in);
        const auto all = rows();
        const auto it = std::find_if(all.begin(), all.end(), [&](const vi::Row& r) { return r.name == name; });
        ASSERT_NE(it, all.end()) << c.what;
        EXPECT_EQ(it->state, c.state) << c.what;
        EXPECT_EQ(it->cut, c.cut) << c.what;
        EXPECT_EQ(recorder->downloads, c.downloads) << c.what;
    }
}

TEST_F(CopyPass, ALetGoBetweenTheListingAndTheFirstFileCopiesNothing) {
    recorder->files = {{"RECORD", "REC_20261219093000.opus", 2}};
    recorder->answers = {fetched(frames(100))};
    recorder->after_listing = [] { rec::velto_import::link_gone().set(true); };
    copy_pass(in);
    EXPECT_EQ(recorder->downloads, 0);
    EXPECT_TRUE(rows().empty());
    EXPECT_FALSE(copy_progress(kAnn).has_value());
}

// The person turns automatic import off after the pass read the switch as on (the off's save may
// have ended before the listing): the pass copies nothing.
TEST_F(CopyPass, AnOffBegunAfterTheSwitchWasReadCopiesNothing) {
    recorder->files = {{"RECORD", "REC_20261219093000.opus", 2}};
    recorder->answers = {fetched(frames(100))};
    recorder->after_listing = [] { auto_import_offs().fetch_add(1); };
    copy_pass(in);
    EXPECT_EQ(recorder->downloads, 0);
    EXPECT_TRUE(rows().empty());
}

TEST_F(CopyPass, AnEmptyTakeIsSetAsideWithItsKeyInTheLedger) {
    const std::string take = "REC_20261219093000.opus";
    recorder->files = {{"RECORD", take, 1}, {"RECORD", "REC_20261219093100.opus", 2}};
    recorder->answers = {fetched(std::string(39, '\x48')), fetched(std::string(39, '\x48'))};
    test::write_text(folder() / vi::kTakeGroupsFile,
                     vi::take_groups_text({{{take, "REC_20261219093100.opus", "REC_3.opus"}, 5}}));
    test::LogCapture log;
    copy_pass(in);
    const auto ledger = vi::read_ledger(core::store::real_file_ops(), folder() / vi::kLedgerFile);
    ASSERT_TRUE(ledger.has_value());
    EXPECT_TRUE(ledger->keys.contains(vi::take_key(kAnn, kRecorder, "RECORD", take)));
    EXPECT_TRUE(log.contains("velto import: an empty take is set aside"));
    // The 39 bytes listed at 2 s are not empty: converted, and refused as no audio.
    const auto all = rows();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].name, "REC_20261219093100.opus");
    EXPECT_EQ(all[0].state, vi::RowState::CouldNotOpen);
    const auto groups = vi::read_take_groups(core::store::real_file_ops(), folder() / vi::kTakeGroupsFile);
    ASSERT_TRUE(groups.has_value());
    ASSERT_EQ(groups->size(), 1u);
    EXPECT_EQ((*groups)[0].names, (std::vector<std::string>{"REC_20261219093100.opus", "REC_3.opus"}));
}

TEST_F(CopyPass, ACopyThatCannotBeRenamedLeavesNoPartFileAndAnEarlierCopyStands) {
    const std::string take = "REC_20261219093000.opus";
    const auto path = *vi::kept_copy_path(folder(), row_of(take));
    ASSERT_FALSE(keep_copy(path, kAnn, "earlier", {7, std::string(64, 'a')}, sealer));
    const auto earlier = test::read_text(path);
    test::FaultyFileOps faulty;
    faulty.fail(test::FaultyFileOps::Op::Rename, ".partial");
    set_import_file_ops(&faulty);
    recorder->files = {{"RECORD", take, 2}};
    recorder->answers = {fetched(frames(100))};
    test::LogCapture log;
    copy_pass(in);
    set_import_file_ops(nullptr);
    EXPECT_EQ(test::read_text(path), earlier);
    EXPECT_FALSE(std::filesystem::exists(folder() / vi::kAudioFolder / (row_of(take) + ".partial")));
    EXPECT_TRUE(log.contains("velto import: a copy could not be kept on this PC (permission denied)"));
    EXPECT_EQ(rows().at(0).state, vi::RowState::WaitsForVelto);
}

TEST_F(CopyPass, ARowThatDidNotReachTheDiskGetsNoLedgerKeyAndItsFileIsCopiedAgain) {
    const std::string take = "REC_20261219093000.opus";
    const auto key = vi::take_key(kAnn, kRecorder, "RECORD", take);
    recorder->files = {{"RECORD", take, 2}};
    recorder->answers = {fetched(frames(100))};
    test::FaultyFileOps faulty;
    faulty.fail(test::FaultyFileOps::Op::Rename, "rows.json");
    set_import_file_ops(&faulty);
    test::LogCapture log;
    copy_pass(in);
    EXPECT_TRUE(log.contains("velto import: the rows could not be saved (permission denied)"));
    const auto before = vi::read_ledger(core::store::real_file_ops(), folder() / vi::kLedgerFile);
    ASSERT_TRUE(before.has_value());
    EXPECT_FALSE(before->keys.contains(key)) << "a ledger key without its row strands the recording";

    faulty.heal();
    recorder->answers = {fetched(frames(100))};
    copy_pass(in);
    EXPECT_EQ(recorder->downloads, 2);
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows()[0].state, vi::RowState::KeptOnPc);
}

TEST_F(CopyPass, ARowLeftWaitingWithItsKeyInTheLedgerIsCopiedAgain) {
    // What an earlier run that wrote the ledger first and stopped before the row left behind.
    const std::string take = "REC_20261219093000.opus";
    auto waiting = vi::Row::from_listing(kAnn, kRecorder, {"RECORD", take, 2}, std::nullopt, {}, 0);
    waiting.state = vi::RowState::WaitsForVelto;
    test::write_text(folder() / vi::kRowsFile, vi::rows_text({waiting}));
    test::write_text(folder() / vi::kLedgerFile, vi::take_key(kAnn, kRecorder, "RECORD", take) + "\n");
    recorder->files = {{"RECORD", take, 2}};
    recorder->answers = {fetched(frames(100))};
    copy_pass(in);
    EXPECT_EQ(recorder->downloads, 1);
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows()[0].state, vi::RowState::KeptOnPc);
    EXPECT_TRUE(kept(take).has_value());
}

TEST_F(CopyPass, ARemovePressedWhileAPassThatPlannedTheFileRunsIsNotUndone) {
    // The person removes a recording that waits for the velto while the pass, which planned it,
    // copies the one before it: the pass makes no row for it again and keeps no copy.
    const auto signed_in_state = test::ann_signed_in(dir.path(), "http://127.0.0.1:9", kAnn, test::WithApi::No);
    in.state = signed_in_state.get();
    auto waiting = vi::Row::from_listing(kAnn, kRecorder, {"RECORD", "REC_2.opus", 2}, std::nullopt, {}, 0);
    waiting.state = vi::RowState::WaitsForVelto;
    test::write_text(folder() / vi::kRowsFile, vi::rows_text({waiting}));
    recorder->files = {{"RECORD", "REC_1.opus", 2}, {"RECORD", "REC_2.opus", 2}};
    recorder->answers = {fetched(frames(100)), fetched(frames(100))};
    std::expected<void, std::string> removed = std::unexpected(std::string("not asked"));
    recorder->on_download = [&] {
        if (recorder->downloads == 1) removed = remove_row(app, *signed_in_state, "home", waiting.id, true);
    };
    copy_pass(in);
    ASSERT_TRUE(removed.has_value()) << removed.error();
    EXPECT_EQ(recorder->downloads, 1);
    ASSERT_EQ(read_rows(*signed_in_state, kAnn).size(), 1u);
    EXPECT_EQ(read_rows(*signed_in_state, kAnn)[0].name, "REC_1.opus");
    EXPECT_FALSE(std::filesystem::exists(*vi::kept_copy_path(folder(), waiting.id)));
    // Nor does the next pass.
    copy_pass(in);
    EXPECT_EQ(recorder->downloads, 1);
    EXPECT_EQ(read_rows(*signed_in_state, kAnn).size(), 1u);
}

TEST_F(CopyPass, ManyCopiesAreWrittenInOneSaveAndThePassLogsOneListingLine) {
    for (int i = 0; i < 40; ++i) {
        recorder->files.push_back({"RECORD", fmt::format("REC_202612190930{:02}.opus", i), 2});
        recorder->answers.push_back(fetched(frames(10)));
    }
    test::FaultyFileOps counting;
    set_import_file_ops(&counting);
    test::LogCapture log;
    copy_pass(in);
    set_import_file_ops(nullptr);
    EXPECT_EQ(rows().size(), 40u);
    for (const auto& r : rows()) EXPECT_EQ(r.state, vi::RowState::KeptOnPc) << r.name;
    EXPECT_LE(counting.count(test::FaultyFileOps::Op::Rename, "rows.json"), 2u);
    EXPECT_TRUE(log.contains("velto import: the velto lists 40 recording(s): 40 new"));
    // The next pass lists them as kept; the one after lists the same and is not written again.
    copy_pass(in);
    copy_pass(in);
    std::vector<std::string> listings;
    for (const auto& r : log.records())
        if (r.message.starts_with("velto import: the velto lists")) listings.push_back(r.message);
    ASSERT_EQ(listings.size(), 2u);
    EXPECT_NE(listings[0], listings[1]);
}

TEST_F(CopyPass, ThePersonSigningOutBeforeTheCopyIsKeptKeepsNothing) {
    recorder->files = {{"RECORD", "REC_20261219093000.opus", 2}, {"RECORD", "REC_20261219094000.opus", 2}};
    recorder->answers = {fetched(frames(100)), fetched(frames(100))};
    int asked = 0;
    in.signed_in = [&]() -> std::optional<std::string> {
        return ++asked == 1 ? std::optional<std::string>(kAnn) : std::nullopt;
    };
    copy_pass(in);
    EXPECT_EQ(recorder->downloads, 1);
    EXPECT_EQ(rows().at(0).state, vi::RowState::WaitsForVelto);
    EXPECT_FALSE(kept("REC_20261219093000.opus").has_value());
}

TEST_F(CopyPass, TheSameReasonIsLoggedOnceAndARecordingRecorderIsNotAsked) {
    in.automatic = [](const std::string&, const std::optional<std::string>&) { return vi::Automatic::Off; };
    recorder->files = {{"RECORD", "REC_20261219093000.opus", 2}};
    (void)reason_changed(255);
    {
        test::LogCapture log;
        copy_pass(in);
        copy_pass(in);
        std::size_t lines = 0;
        for (const auto& r : log.records())
            if (r.message == "velto import: nothing imported now (AutomaticOff)") ++lines;
        EXPECT_EQ(lines, 1u);
    }
    in.automatic = [](const std::string&, const std::optional<std::string>&) { return vi::Automatic::On; };
    recorder->state = rec::RecordStateAnswer::Recording;
    test::LogCapture log;
    copy_pass(in);
    EXPECT_TRUE(log.contains("velto import: the velto records or did not say it is in standby"));
    EXPECT_EQ(recorder->downloads, 0);
    EXPECT_TRUE(rows().empty());
}

}  // namespace
}  // namespace copy_pass_test
}  // namespace velto::app::velto_import

namespace velto::app::velto_import {
namespace copy_pass_test {
namespace {

TEST_F(CopyPass, TheListingClearsWhatTheVeltoNoLongerHasAndPutsBackLostLedgerKeys) {
    const auto waiting_row = [&](const std::string& name, vi::RowState s, bool copied) {
        auto r = vi::Row::from_listing(kAnn, kRecorder, {"RECORD", name, 3}, std::nullopt, {}, 0);
        r.state = s;
        if (copied) r.take_key = "dev:" + std::string(kRecorder) + ":" + name;
        return r;
    };
    const auto never_copied = waiting_row("REC_1.opus", vi::RowState::WaitsForVelto, false);
    const auto lost_copy = waiting_row("REC_2.opus", vi::RowState::WaitsForVelto, true);
    const auto listed = waiting_row("REC_3.opus", vi::RowState::WaitsForVelto, false);
    const auto queued = waiting_row("REC_4.opus", vi::RowState::Saved, true);
    ASSERT_FALSE(vi::Row::write_list(core::store::real_file_ops(), rows_path(*state, kAnn),
                                     {never_copied, lost_copy, listed, queued}));
    recorder->files = {{"RECORD", "REC_3.opus", 3}, {"RECORD", "REC_4.opus", 3}};
    recorder->answers = {fetched(frames(100))};
    // One listing that lacks a file decides nothing: only the third in a row does.
    std::map<std::string, vi::RowState> states;
    for (int pass = 1; pass <= 3; ++pass) {
        copy_pass(in);
        states.clear();
        for (const auto& r : rows()) states[r.name] = r.state;
        if (pass < 3) {
            EXPECT_EQ(states.size(), 4u) << pass;
        }
    }
    EXPECT_EQ(states, (std::map<std::string, vi::RowState>{{"REC_2.opus", vi::RowState::Failed},
                                                           {"REC_3.opus", vi::RowState::KeptOnPc},
                                                           {"REC_4.opus", vi::RowState::Saved}}));
    // The saved row's key had not reached the ledger: it is there now. The new copy is not done
    // with, and has none.
    const auto ledger = vi::read_ledger(core::store::real_file_ops(), folder() / vi::kLedgerFile);
    ASSERT_TRUE(ledger.has_value());
    EXPECT_TRUE(ledger->keys.contains(vi::take_key(kAnn, kRecorder, "RECORD", "REC_4.opus")));
    EXPECT_FALSE(ledger->keys.contains(vi::take_key(kAnn, kRecorder, "RECORD", "REC_3.opus")));
}

TEST_F(CopyPass, CopiesOfSavedRowsAndPartialCopiesAreSweptOnceARun) {
    auto saved = vi::Row::from_listing(kAnn, kRecorder, {"RECORD", "REC_1.opus", 3}, std::nullopt, {}, 0);
    saved.state = vi::RowState::Saved;
    auto queued = vi::Row::from_listing(kAnn, kRecorder, {"RECORD", "REC_2.opus", 3}, std::nullopt, {}, 0);
    queued.state = vi::RowState::Queued;
    ASSERT_FALSE(vi::Row::write_list(core::store::real_file_ops(), rows_path(*state, kAnn), {saved, queued}));
    const auto audio = folder() / vi::kAudioFolder;
    const std::string stray(32, 'c');
    for (const auto& id : {saved.id, queued.id, stray}) test::write_text(*vi::kept_copy_path(folder(), id), "sealed");
    test::write_text(audio / (queued.id + ".partial"), "half");
    sweep_kept_copies(app, *state, kAnn, false, sealer);
    std::set<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(audio)) left.insert(e.path().filename().string());
    // A copy no row names, which names no recording either, is never removed on the rows' silence.
    EXPECT_EQ(left, (std::set<std::string>{queued.id + ".velto-audio", stray + ".velto-audio"}));
    // Once a run: a later copy of a saved row stays until the next start.
    test::write_text(*vi::kept_copy_path(folder(), saved.id), "sealed");
    sweep_kept_copies(app, *state, kAnn, false, sealer);
    EXPECT_TRUE(std::filesystem::exists(*vi::kept_copy_path(folder(), saved.id)));
}

}  // namespace
}  // namespace copy_pass_test
}  // namespace velto::app::velto_import

namespace velto::app::velto_import {
namespace copy_pass_test {
namespace {

// A rows file that does not read is moved aside and reads as empty: the sweep removes no copy for
// it and takes every copy up again as its recording's row, so that nothing is copied twice and
// nothing sits on this PC unseen; the next listing gives the row the number its record to leave
// the recorder needs.
TEST_F(CopyPass, ARowsFileThatDoesNotReadKeepsEveryCopyAndTakesItUpAgain) {
    const std::string take = "REC_20261219093000.opus";
    recorder->files = {{"RECORD", take, 2}};
    recorder->answers = {fetched(frames(100))};
    copy_pass(in);
    ASSERT_EQ(rows().size(), 1u);
    const auto copy = *vi::kept_copy_path(folder(), row_of(take));
    ASSERT_TRUE(std::filesystem::exists(copy));

    test::write_text(folder() / vi::kRowsFile, "[{\"id\":");
    sweep_kept_copies(app, *state, kAnn, false, sealer);
    EXPECT_TRUE(std::filesystem::exists(copy)) << "a copy went although no rows were read";
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows()[0].state, vi::RowState::KeptOnPc);
    EXPECT_EQ(rows()[0].listed_seconds, std::nullopt);
    copy_pass(in);
    EXPECT_EQ(recorder->downloads, 1);
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows()[0].state, vi::RowState::KeptOnPc);
    EXPECT_EQ(rows()[0].listed_seconds, 2u);
    EXPECT_EQ(kept(take), vi::to_ogg_opus(frames(100)).value());
}

// A rows file that comes back whole but shorter (an older copy, a set-aside) names fewer rows: the
// copies it lost are taken up again from what their first record says, never removed. One whose
// file the ledger already holds is one this PC is done with: it goes; one that names no recording
// stays as it is.
TEST_F(CopyPass, ACopyWhoseRowWasLostIsTakenUpAgainNeverRemoved) {
    const std::string lost = "REC_20261219093000.opus";
    const std::string done = "REC_20261219100000.opus";
    recorder->files = {{"RECORD", lost, 2}, {"RECORD", done, 2}};
    recorder->answers = {fetched(frames(100)), fetched(frames(120))};
    copy_pass(in);
    ASSERT_EQ(rows().size(), 2u);
    const auto before = rows();
    // The person deleted both on the recorder since; the rows file comes back without them, and an
    // older ledger holds the second one's key.
    recorder->files.clear();
    ASSERT_FALSE(vi::Row::write_list(core::store::real_file_ops(), rows_path(*state, kAnn), {}));
    test::write_text(folder() / vi::kLedgerFile, vi::take_key(kAnn, kRecorder, "RECORD", done) + "\n");
    const std::string unnamed(32, 'c');
    test::write_text(*vi::kept_copy_path(folder(), unnamed), "sealed by somebody else");
    test::LogCapture log;
    sweep_kept_copies(app, *state, kAnn, false, sealer);
    EXPECT_TRUE(kept(lost).has_value());
    EXPECT_FALSE(kept(done).has_value());
    EXPECT_TRUE(std::filesystem::exists(*vi::kept_copy_path(folder(), unnamed)));
    std::map<std::string, vi::Row> back;
    for (const auto& r : rows()) back[r.name] = r;
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[lost].state, vi::RowState::KeptOnPc);
    EXPECT_EQ(back[lost].id, before[0].id);
    EXPECT_EQ(back[lost].take_key, before[0].take_key);
    EXPECT_EQ(back[lost].stamp, before[0].stamp);
    EXPECT_TRUE(log.contains("velto import: 1 kept copie(s) without a row are taken up again"));
    EXPECT_TRUE(log.contains("velto import: 1 kept copie(s) without a row of recordings this PC is done with"));
    EXPECT_TRUE(log.contains("velto import: 1 kept copie(s) without a row name no recording"));
}

// A copy kept by an earlier version (its records under the plain label, no recorder bytes) whose
// file the person deleted on the recorder holds the recording's only audio: once the listing shows
// the file gone, a copy whose audio is whole by its own form is written anew and goes up; one whose
// records were moved stays failed.
TEST_F(CopyPass, AnEarlierVersionsCopyOfAFileTheRecorderNoLongerHasGoesUpWhenItsAudioIsWhole) {
    namespace sa = core::sealed_audio;
    const auto ogg = *vi::to_ogg_opus(frames(5000));
    const auto older = [&](const std::string& name, bool moved) {
        auto r = vi::Row::from_listing(kAnn, kRecorder, {"RECORD", name, 3}, std::nullopt, rows(), 0);
        r.state = vi::RowState::WaitsForVelto;
        r.take_key = vi::device_take_key(kRecorder, "RECORD", name, 9000);
        const auto path = *vi::kept_copy_path(folder(), r.id);
        std::filesystem::create_directories(path.parent_path());
        auto file = sa::File::open(path, sa::File::Mode::CreateTruncate);
        EXPECT_TRUE(file && sa::write_file(std::move(*file), sealer, import_audio_data(kAnn), ogg));
        if (moved) {
            // Records 1 and 2 change places: each still opens under the plain label.
            auto bytes = test::read_text(path);
            std::vector<std::size_t> at;
            for (std::size_t i = 8; i + 8 < bytes.size(); i += 8 + sa::read_header(bytes.substr(i, 8)).sealed)
                at.push_back(i);
            EXPECT_GE(at.size(), 4u);
            const auto one = bytes.substr(at[1], at[2] - at[1]), two = bytes.substr(at[2], at[3] - at[2]);
            bytes.replace(at[1], one.size() + two.size(), two + one);
            test::write_text(path, bytes);
        }
        return r;
    };
    const auto whole = older("REC_20250314_091500.opus", false);
    ASSERT_FALSE(vi::Row::write_list(core::store::real_file_ops(), rows_path(*state, kAnn), {whole}));
    const auto moved = older("REC_20250314_101500.opus", true);
    ASSERT_FALSE(vi::Row::write_list(core::store::real_file_ops(), rows_path(*state, kAnn), {whole, moved}));
    ASSERT_FALSE(read_kept_copy(*vi::kept_copy_path(folder(), whole.id), kAnn, sealer));
    in.switches.import_upload = true;
    test::LogCapture log;
    // One listing that lacks the files leaves the copies as they are.
    copy_pass(in);
    EXPECT_FALSE(read_kept_copy(*vi::kept_copy_path(folder(), whole.id), kAnn, sealer));
    for (const auto& r : rows()) EXPECT_EQ(r.state, vi::RowState::WaitsForVelto) << r.name;
    copy_pass(in);
    copy_pass(in);

    std::map<std::string, vi::RowState> states;
    for (const auto& r : rows()) states[r.name] = r.state;
    EXPECT_EQ(states, (std::map<std::string, vi::RowState>{{whole.name, vi::RowState::Queued},
                                                           {moved.name, vi::RowState::Failed}}));
    const auto anew = read_kept_copy(*vi::kept_copy_path(folder(), whole.id), kAnn, sealer);
    ASSERT_TRUE(anew.has_value());
    EXPECT_EQ(anew->audio, ogg);
    EXPECT_EQ(anew->recorder, RecorderBytes{});
    EXPECT_EQ(anew->from, (KeptFrom{kRecorder, "RECORD", whole.name, 9000, false}));
    EXPECT_TRUE(std::filesystem::exists(*vi::kept_copy_path(folder(), moved.id)));
    EXPECT_EQ(recorder->downloads, 0);
    EXPECT_TRUE(log.contains("velto import: a copy kept by an earlier version opens, but its audio is not whole"));
    EXPECT_TRUE(
        log.contains("(0 cleared, 0 failed: their copy is gone, 1 failed: their copy does not read whole, 1 "
                     "go on from the copy this PC holds)"));
    // The row whose copy does not read whole says why it cannot go.
    for (const auto& r : rows())
        EXPECT_EQ(r.stays, r.name == moved.name ? std::optional<std::string>("copyDamaged") : std::nullopt) << r.name;
}

// A file whose name no command can carry, and one the recorder announces larger than velto imports,
// can never become notes: each gets a failed row that says why it stays on the recorder, and no
// pass asks for it again; Try again is not offered. The name's row goes once it is no longer listed.
TEST_F(CopyPass, FilesThatCanNeverBeNotesSayWhyOnTheirRows) {
    const std::string odd = "LPT\u00b9.opus";
    const std::string large = "REC_20250314_091500.opus";
    recorder->files = {{"RECORD", odd, 5, false}, {"RECORD", large, 7}};
    rec::DownloadOutcome too_large;
    too_large.kind = rec::DownloadOutcome::Kind::TooLarge;
    // One size announced too large decides nothing (the link may have garbled it): the third pass
    // in a row that hears it does.
    recorder->answers = {too_large, too_large, too_large};
    for (int pass = 1; pass <= 4; ++pass) {
        copy_pass(in);
        std::map<std::string, std::pair<vi::RowState, std::optional<std::string>>> seen;
        for (const auto& r : rows()) seen[r.name] = {r.state, r.stays};
        const std::pair<vi::RowState, std::optional<std::string>> decided{vi::RowState::Failed,
                                                                          std::string(vi::kStaysTooLarge)};
        const std::pair<vi::RowState, std::optional<std::string>> asked_again{vi::RowState::WaitsForVelto,
                                                                              std::nullopt};
        EXPECT_EQ(seen, (std::map<std::string, std::pair<vi::RowState, std::optional<std::string>>>{
                            {odd, {vi::RowState::Failed, std::string(vi::kStaysNameNotAskable)}},
                            {large, pass < 3 ? asked_again : decided}}))
            << pass;
        EXPECT_EQ(recorder->downloads, std::min(pass, 3)) << pass;
    }
    auto list = rows();
    for (const auto& r : list) EXPECT_FALSE(vi::try_again_rows(list, {}, kAnn, r.id, 1)) << r.name;
    recorder->files = {{"RECORD", large, 7}};
    copy_pass(in);
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows()[0].name, large);
}

// A sweep whose listing of the copies or read of the rows did not get through is tried again by
// the next cycle of the same run.
TEST_F(CopyPass, ASweepThatDidNotGetThroughIsTriedAgain) {
    auto saved = vi::Row::from_listing(kAnn, kRecorder, {"RECORD", "REC_1.opus", 3}, std::nullopt, {}, 0);
    saved.state = vi::RowState::Saved;
    const std::string stray = saved.id;
    test::write_text(*vi::kept_copy_path(folder(), stray), "sealed");
    ASSERT_FALSE(vi::Row::write_list(core::store::real_file_ops(), rows_path(*state, kAnn), {saved}));
    test::FaultyFileOps faulty;
    faulty.fail(test::FaultyFileOps::Op::List, std::string(vi::kAudioFolder));
    set_import_file_ops(&faulty);
    sweep_kept_copies(app, *state, kAnn, false, sealer);
    EXPECT_TRUE(std::filesystem::exists(*vi::kept_copy_path(folder(), stray)));
    faulty.heal();
    faulty.fail(test::FaultyFileOps::Op::Read, "rows.json");
    sweep_kept_copies(app, *state, kAnn, false, sealer);
    EXPECT_TRUE(std::filesystem::exists(*vi::kept_copy_path(folder(), stray)));
    faulty.heal();
    sweep_kept_copies(app, *state, kAnn, false, sealer);
    EXPECT_FALSE(std::filesystem::exists(*vi::kept_copy_path(folder(), stray)));
}

// A file the velto lists but never hands over whole is not fetched for ever: after three passes
// its row stops as failed, where the person can try it again or remove it.
TEST_F(CopyPass, AFileNeverHandedOverWholeStopsAsFailedAfterThreePasses) {
    const std::string take = "REC_20261219093000.opus";
    recorder->files = {{"RECORD", take, 2}};
    test::LogCapture log;
    for (int pass = 1; pass <= 4; ++pass) {
        recorder->answers = {fetched(frames(100), true, 10), fetched(frames(100), true, 10)};
        copy_pass(in);
        ASSERT_EQ(rows().size(), 1u);
        EXPECT_EQ(rows()[0].state, pass < 3 ? vi::RowState::WaitsForVelto : vi::RowState::Failed) << pass;
    }
    EXPECT_EQ(recorder->downloads, 6);
    EXPECT_TRUE(log.contains("velto import: the velto did not hand a recording over whole in 3 passes"));
}

// A removed.txt far larger than removals ever wait for (200,000 ids) is not read: it is kept beside
// it with its bytes and the list starts again, for next to no memory, and the import goes on.
TEST_F(CopyPass, ARemovedListLargerThanRemovalsCanBeIsSetAsideUnread) {
    std::string ids;
    for (int i = 0; i < 200'000; ++i) ids += fmt::format("{:032x}\n", i);
    test::write_text(folder() / vi::kRemovedFile, ids);
    test::LogCapture log;
    std::optional<std::set<std::string>> left;
    const auto use = test::heap_use_of([&] { left = finish_removals(app, *state, kAnn); });
    ASSERT_TRUE(left.has_value());
    EXPECT_TRUE(left->empty());
    const auto aside = test::unreadable_copies(folder());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_TRUE(aside[0].starts_with("removed.txt.unreadable-")) << aside[0];
    EXPECT_EQ(test::read_text(folder() / aside[0]), ids);
    EXPECT_TRUE(log.contains("the import file removed.txt is larger than the 1048576 bytes it can hold"));
    if (use) {
        EXPECT_LT(use->peak, 1u << 20);
    }
    recorder->files = {{"RECORD", "REC_20261219093000.opus", 2}};
    recorder->answers = {fetched(frames(100))};
    copy_pass(in);
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(recorder->downloads, 1);
}

// A Remove whose copy does not delete (a reader holds it; a stop right after the rows were written
// leaves the same), or whose rows did not write after its mark, is finished by a later cycle: the
// copy goes, the row goes, and neither the sweep nor a pass takes the recording up again.
TEST_F(CopyPass, ARemoveStaysRemovedWhenItsCopyOrItsRowsDidNotGoAtOnce) {
    const auto signed_in_state = test::ann_signed_in(dir.path(), "http://127.0.0.1:9", kAnn, test::WithApi::No);
    in.state = signed_in_state.get();
    const std::string held = "REC_20261219093000.opus";
    const std::string unwritten = "REC_20261219100000.opus";
    recorder->files = {{"RECORD", held, 2}, {"RECORD", unwritten, 2}};
    recorder->answers = {fetched(frames(100)), fetched(frames(100))};
    copy_pass(in);
    ASSERT_EQ(rows().size(), 2u);
    auto failed = rows();
    for (auto& r : failed) r.state = vi::RowState::Failed;
    ASSERT_FALSE(vi::Row::write_list(core::store::real_file_ops(), rows_path(*state, kAnn), failed));
    const auto copy_of = [&](const std::string& name) { return *vi::kept_copy_path(folder(), row_of(name)); };

    test::FaultyFileOps faulty;
    set_import_file_ops(&faulty);
    faulty.fail(test::FaultyFileOps::Op::Remove, row_of(held));
    ASSERT_TRUE(remove_row(app, *signed_in_state, "home", row_of(held), true).has_value());
    faulty.fail(test::FaultyFileOps::Op::Rename, "rows.json");
    (void)remove_row(app, *signed_in_state, "home", row_of(unwritten), true);
    faulty.heal();
    faulty.fail(test::FaultyFileOps::Op::Remove, row_of(held));
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows()[0].name, unwritten);
    for (const auto& name : {held, unwritten}) EXPECT_TRUE(std::filesystem::exists(copy_of(name))) << name;

    // The next start: the held copy still does not delete; nothing is taken up again.
    sweep_kept_copies(app, *signed_in_state, kAnn, false, sealer);
    EXPECT_TRUE(rows().empty());
    EXPECT_TRUE(std::filesystem::exists(copy_of(held)));
    EXPECT_FALSE(std::filesystem::exists(copy_of(unwritten)));
    faulty.heal();
    sweep_kept_copies(app, *signed_in_state, kAnn, false, sealer);
    EXPECT_TRUE(rows().empty());
    EXPECT_FALSE(std::filesystem::exists(copy_of(held)));
    EXPECT_EQ(test::read_text(folder() / vi::kRemovedFile), "");
    recorder->answers = {fetched(frames(100)), fetched(frames(100))};
    copy_pass(in);
    EXPECT_EQ(recorder->downloads, 2);
    EXPECT_TRUE(rows().empty());
}

// The time paused recordings wait for their takes is the time this PC saw the recorder linked: each
// look adds the time since the one before, a gap of hours (the PC closed or asleep) a minute at most,
// and the groups keep it on the disk once a minute of it gathered.
TEST_F(CopyPass, APausedRecordingWaitsByTheTimeThePcSawTheRecorderLinked) {
    std::uint64_t now = 100'000'000;
    set_import_clock([&] { return now; });
    const auto groups_file = folder() / vi::kTakeGroupsFile;
    ASSERT_FALSE(vi::TakeGroup::write_list(core::store::real_file_ops(), groups_file, {{{"A.opus", "B.opus"}, 0}}));
    const auto waited = [&] {
        const auto groups = vi::read_take_groups(core::store::real_file_ops(), groups_file);
        return groups && groups->size() == 1 ? (*groups)[0].waited_ms : 0;
    };
    for (const std::uint64_t step : {0ull, 30'000ull, 29'999ull}) {
        now += step;
        copy_pass(in);
    }
    EXPECT_EQ(waited(), 0u);
    now += 1;
    copy_pass(in);
    EXPECT_EQ(waited(), 60'000u);
    now += 43'200'000;
    copy_pass(in);
    EXPECT_EQ(waited(), 120'000u);
    recorder->link.kind = rec::LinkCheck::Kind::NotConnected;
    now += 60'000;
    copy_pass(in);
    EXPECT_EQ(waited(), 120'000u);
    // The cycles with no recorder linked count this PC's running time without it, apart, the same way.
    const auto alone = [&] {
        const auto groups = vi::read_take_groups(core::store::real_file_ops(), groups_file);
        return groups && groups->size() == 1 ? (*groups)[0].alone_ms : 0;
    };
    for (const std::uint64_t step : {0ull, 10'000ull, 10'000ull, 10'000ull, 10'000ull, 10'000ull, 10'000ull}) {
        now += step;
        count_time_alone(*state, kAnn);
    }
    EXPECT_EQ(alone(), 60'000u);
    EXPECT_EQ(waited(), 120'000u);
    set_import_clock({});
}

// A stop between keeping a copy and writing its row's key leaves a row that waits for the velto with
// no key, and the copy: the recording's only audio once the recorder no longer has the file. That
// copy is never deleted for a keyless row: when the listings lack the file, the row takes its key
// from the copy and goes on; at the next start's sweep it does so at once, without a second copy.
TEST_F(CopyPass, ACopyKeptBeforeItsKeyGoesOnFromTheCopyAndIsNeverDeleted) {
    const std::vector<std::string> takes = {"REC_20261219093000.opus", "REC_20261219094000.opus",
                                            "REC_20261219095000.opus"};
    for (const auto& t : takes) recorder->files.push_back({"RECORD", t, 2});
    recorder->answers = {fetched(frames(100)), fetched(frames(110)), fetched(frames(120))};
    copy_pass(in);
    ASSERT_EQ(rows().size(), 3u);
    const auto keys = [&] {
        std::map<std::string, std::optional<std::string>> out;
        for (const auto& r : rows()) out[r.name] = r.take_key;
        return out;
    }();
    // What the disk holds after such a stop and the next start's resume.
    auto unkeyed = rows();
    for (auto& r : unkeyed) {
        r.take_key.reset();
        r.state = vi::RowState::WaitsForVelto;
    }
    ASSERT_FALSE(vi::Row::write_list(core::store::real_file_ops(), rows_path(*state, kAnn), unkeyed));
    // The first two files left the recorder: three listings without them.
    recorder->files = {{"RECORD", takes[2], 2}};
    recorder->answers = {fetched(frames(120)), fetched(frames(120)), fetched(frames(120))};
    for (int pass = 1; pass <= 3; ++pass) copy_pass(in);
    std::map<std::string, vi::RowState> states;
    for (const auto& r : rows()) {
        states[r.name] = r.state;
        if (r.name != takes[2]) {
            EXPECT_EQ(r.take_key, keys.at(r.name)) << r.name;
        }
    }
    EXPECT_EQ(states, (std::map<std::string, vi::RowState>{{takes[0], vi::RowState::KeptOnPc},
                                                           {takes[1], vi::RowState::KeptOnPc},
                                                           {takes[2], vi::RowState::KeptOnPc}}));
    EXPECT_EQ(kept(takes[0]), vi::to_ogg_opus(frames(100)).value());
    EXPECT_EQ(kept(takes[1]), vi::to_ogg_opus(frames(110)).value());

    // The next start's sweep gives a keyless row its key from its copy before any copy is made.
    unkeyed = rows();
    for (auto& r : unkeyed)
        if (r.name == takes[2]) {
            r.take_key.reset();
            r.state = vi::RowState::WaitsForVelto;
        }
    ASSERT_FALSE(vi::Row::write_list(core::store::real_file_ops(), rows_path(*state, kAnn), unkeyed));
    const auto downloads = recorder->downloads;
    sweep_kept_copies(app, *state, kAnn, false, sealer);
    copy_pass(in);
    EXPECT_EQ(recorder->downloads, downloads);
    for (const auto& r : rows()) {
        EXPECT_EQ(r.state, vi::RowState::KeptOnPc) << r.name;
        EXPECT_EQ(r.take_key, keys.at(r.name)) << r.name;
    }
    EXPECT_EQ(kept(takes[2]), vi::to_ogg_opus(frames(120)).value());
}

// A file the recorder announces with 0 bytes is not asked for for ever: the third pass in a row
// that hears it ends the asking, and its row says why it stays on the recorder.
TEST_F(CopyPass, AFileAnnouncedWithNoBytesIsAskedForThreePassesThenItsRowSaysWhy) {
    const std::string take = "REC_20261219093000.opus";
    recorder->files = {{"RECORD", take, 0}};
    rec::DownloadOutcome empty;
    empty.kind = rec::DownloadOutcome::Kind::Empty;
    recorder->answers = {empty, empty, empty, empty};
    for (int pass = 1; pass <= 5; ++pass) {
        copy_pass(in);
        ASSERT_EQ(rows().size(), 1u);
        EXPECT_EQ(rows()[0].state, pass < 3 ? vi::RowState::WaitsForVelto : vi::RowState::Failed) << pass;
        EXPECT_EQ(rows()[0].stays, pass < 3 ? std::nullopt : std::optional<std::string>(vi::kStaysEmptyOnVelto))
            << pass;
        EXPECT_EQ(recorder->downloads, std::min(pass, 3)) << pass;
    }
}

// An own file of the import that does not read (a link, a folder, a line that is not UTF-8 or no row
// id) is set aside with its bytes, and the import goes on: the new recording is copied and kept, and
// a recording removed earlier, still on the recorder, stays removed (the ledger's copy holds its key).
TEST_F(CopyPass, AnOwnFileThatDoesNotReadIsSetAsideAndTheImportGoesOn) {
    namespace fs = std::filesystem;
    const auto link_to = [&](const fs::path& at) {
        test::write_text(dir / "person.txt", "the person's own\n");
        return test::try_link(dir / "person.txt", at);
    };
    const auto text = [](std::string bytes) {
        return [bytes](const fs::path& p) {
            test::write_text(p, bytes);
            return true;
        };
    };
    struct Case {
        std::string what;
        std::string file;
        std::function<bool(const fs::path&)> plant;
    };
    const std::vector<Case> cases{
        {"a link", "ledger.txt", link_to},
        {"a folder", "ledger.txt", [](const fs::path& p) { return fs::create_directories(p / "inside"); }},
        {"a line not UTF-8", "ledger.txt", text("k1\n\xfe\xff\n")},
        {"a link", "removed.txt", link_to},
        {"a folder", "removed.txt", [](const fs::path& p) { return fs::create_directories(p); }},
        {"a line that is no row id", "removed.txt", text("not an id\n")},
        {"a link", "rows.json", link_to},
    };
    const std::string take = "REC_20261219093000.opus";
    const std::string removed = "REC_20261218080000.opus";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file + ": " + c.what);
        fs::remove_all(folder());
        fs::create_directories(folder());
        vi::Ledger ledger{folder() / vi::kLedgerFile, {}};
        ASSERT_TRUE(
            vi::write_ledger(core::store::real_file_ops(), ledger, vi::take_key(kAnn, kRecorder, "RECORD", removed)));
        if (c.file == vi::kLedgerFile) fs::remove(folder() / c.file);
        if (!c.plant(folder() / c.file)) continue;  // wine makes no links
        recorder->files = {{"RECORD", take, 2}, {"RECORD", removed, 2}};
        recorder->answers = {fetched(frames(100))};
        recorder->downloads = 0;
        sweep_kept_copies(app, *state, kAnn, false, sealer);
        copy_pass(in);
        EXPECT_EQ(recorder->downloads, 1);
        ASSERT_EQ(rows().size(), 1u);
        EXPECT_EQ(rows()[0].state, vi::RowState::KeptOnPc);
        EXPECT_EQ(kept(take), vi::to_ogg_opus(frames(100)).value());
        std::size_t aside = 0;
        for (const auto& e : fs::directory_iterator(folder()))
            if (e.path().filename().string().starts_with(c.file + ".unreadable-")) ++aside;
        EXPECT_EQ(aside, 1u);
        if (fs::exists(dir / "person.txt")) {
            EXPECT_EQ(test::read_text(dir / "person.txt"), "the person's own\n");
        }
        fs::remove(dir / "person.txt");
    }
}

}  // namespace
}  // namespace copy_pass_test
}  // namespace velto::app::velto_import
