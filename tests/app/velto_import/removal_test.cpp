// The removal from the recorder: the waiting count is the person's own recordings still on the
// recorder, each once, an entry is found again by
// its five texts alone, and a remove-once-saved switch the account never set lets nothing leave
// although the switches show it on (the page saves it on at the first visit, so the two agree
// before anything could leave). Then whole looks against the scripted service and a session on a
// test clock over a scripted recorder: ten deletes a look, a refused or unanswered delete ends the
// look, an entry sent six times is never sent again, the five-minute spacing, the person's answer,
// and a leaving list that does not read.
#include "app/velto_import/removal.h"
#include "app/velto_import/rows_view.h"

#include <fmt/format.h>

#include <fstream>

#include "app/velto_import/switches.h"
#include "core/recorder/let_go.h"
#include "core/velto_import/removal_decisions.h"
#include "platform/local_time.h"
#include "tests/app/velto_import/import_rig.h"
#include "tests/core/recorder/recorder_rig.h"
#include "tests/support/env_var.h"
#include "tests/support/log_capture.h"

namespace velto::test::removal_test {
namespace {

using namespace import_rig;
namespace vim = app::velto_import;

class RemovalSide : public ImportRig {};

TEST_F(RemovalSide, TheWaitingCountIsThePersonsRecordingsStillOnTheRecorderAndAnUnreadableListCountsNone) {
    vim::forget_listings();
    const vi::Waiting mine{kAnn, kRecorder, "RECORD", "a.opus", 10, std::string(64, 'a'), 60, 0};
    auto other = mine;
    other.owner = "someone-else";
    auto second = mine;
    second.name = "b.opus";
    // One recording listed twice counts once.
    write_waiting({mine, other, mine, second});
    EXPECT_EQ(vim::leaving_count(*state, kAnn), 2u);
    // The recorder no longer lists the first (deleted there, or taken off by another device): one
    // recording is left to leave it.
    vim::note_listing(kRecorder, {{"RECORD", "b.opus", 60}, {"RECORD", "c.opus", 60}});
    EXPECT_EQ(vim::leaving_count(*state, kAnn), 1u);
    vim::note_listing(kRecorder, {});
    EXPECT_EQ(vim::leaving_count(*state, kAnn), 0u);
    vim::forget_listings();
    std::ofstream(folder() / "leaving.json") << "[{not json";
    EXPECT_EQ(vim::leaving_count(*state, kAnn), 0u);
    // Set aside, never written over.
    EXPECT_FALSE(std::filesystem::exists(folder() / "leaving.json"));
    bool aside = false;
    for (const auto& e : std::filesystem::directory_iterator(folder()))
        aside |= e.path().filename().string().starts_with("leaving.json.unreadable-");
    EXPECT_TRUE(aside);
}

TEST(RemovalKeys, AnEntryDiffersByItsFiveTextsOnly) {
    const vi::Waiting key{kAnn, kRecorder, "RECORD", "a.opus", 10, std::string(64, 'a'), 60, 0};
    auto same = key;
    same.byte_size = 11;
    same.listed_seconds = 61;
    same.sent = 4;
    EXPECT_FALSE(vim::differs_from_key(same, key));
    for (auto field :
         {&vi::Waiting::owner, &vi::Waiting::mac12, &vi::Waiting::dir, &vi::Waiting::name, &vi::Waiting::sha256}) {
        auto changed = key;
        changed.*field += "x";
        EXPECT_TRUE(vim::differs_from_key(changed, key));
    }
}

TEST_F(RemovalSide, NotSetShowsOnYetLetsNothingLeave) {
    service.on("GET", "/v1/me/preferences", ScriptedResponse::json(200, "{}"));
    EXPECT_EQ(vim::remove_once_saved_switch(*state, "tok-1", std::nullopt), vim::AccountSwitch::NotSet);
    auto shown = vim::velto_import_automatic(*state, {"home", true, {}});
    EXPECT_EQ((*shown)["removeOnceSaved"], true);
    vi::RemovalGate gate;
    gate.switches = {true, true};
    gate.pass_person = kAnn;
    gate.signed_in = kAnn;
    gate.something_waits = true;
    gate.answered = 1;
    gate.consent = 1;
    gate.account_switch = 2;  // not set
    gate.device = {vi::DeviceMatch::Kind::Found};
    gate.device_id = "dev-1";
    EXPECT_EQ(vi::may_remove_now(gate), vi::RemovalBlock::RemoveOff);
    gate.account_switch = 1;
    EXPECT_EQ(vi::may_remove_now(gate), std::nullopt);
}

// Ann's recorder linked over a scripted port on a test clock, her recordings listed in RECORD, the
// account holding each with the digest of its upload, remove once saved on there and answered here.
class RemovalLook : public ImportRig {
protected:
    RemovalLook() {
        recorder.store->set(*core::recorder_keys::item_name::confirmed(tag, kRecorder), recorder_rig::kKey);
        recorder.signed_in = tag;
        recorder.script = [](ScriptedRecorderPort& p) { p.answers["APP&STE"] = {"MCU&STE&0"}; };
        EXPECT_EQ(recorder.connect(tag), core::recorder::ConnectOutcome::connected());
        core::recorder::velto_import::link_gone().set(false);
        bind_recorder();
        prefs["veltoRemoveOnceSaved"] = true;
        EXPECT_FALSE(vi::write_json_flag(core::store::real_file_ops(), folder() / "leaving-answered.json", true));
        service.on("GET", "/v1/devices/dev-1/imported-files", [this](const RecordedRequest&) {
            std::lock_guard lk(mu);
            nlohmann::json body = {{"withAudio", nlohmann::json::array()},
                                   {"pendingUploads", nlohmann::json::array()},
                                   {"audio", nlohmann::json::object()},
                                   {"veltoRemoveOnceSaved", prefs.value("veltoRemoveOnceSaved", nlohmann::json())}};
            for (const auto& w : held) {
                const auto key = w.dir + "/" + w.name;
                body["withAudio"].push_back(key);
                body["audio"][key] = {{"byteSize", w.byte_size}, {"sha256", w.sha256}};
            }
            return ScriptedResponse::json(200, body.dump());
        });
    }

    static vi::Waiting entry(int i, std::uint32_t sent = 0) {
        return {kAnn,      kRecorder,
                "RECORD",  fmt::format("REC_20250601_0930{:02}.opus", i),
                4000u + i, std::string(64, static_cast<char>('a' + i % 6)),
                60,        sent};
    }
    // The recorder lists these files; each delete is answered with `answer` (empty: none).
    void on_recorder(const std::vector<vi::Waiting>& files, const std::string& answer = "MCU&D") {
        auto& p = recorder.port();
        p.answers["APP&LIST_DIRS"] = {"MCU&DIRS&RECORD", "MCU&DIRS_SUM&1"};
        std::vector<std::string> list;
        for (const auto& w : files) {
            list.push_back(fmt::format("MCU&F&{}&{}&{}", w.dir, w.name, w.listed_seconds));
            const auto del = "APP&D&" + w.dir + "&" + w.name;
            if (answer.empty())
                p.answers.erase(del);
            else
                p.answers[del] = {answer};
        }
        list.push_back(fmt::format("MCU&LIST&{}", files.size()));
        p.answers["APP&LIST&RECORD"] = list;
    }
    void look() {
        core::recorder::RecorderSwitches sw;
        sw.import = true;
        sw.import_upload = true;
        vim::removal_pass(app, *state, kAnn, recorder.session, sw);
    }
    std::vector<std::string> deletes() {
        std::vector<std::string> out;
        for (const auto& w : recorder.port().writes())
            if (w.starts_with("APP&D&")) out.push_back(w.substr(std::string("APP&D&RECORD&").size()));
        return out;
    }
    void later() { now += vi::kRemovalLookMs; }

    recorder_rig::Rig recorder;
    const std::string tag = *core::recorder_keys::person_tag(kAnn);
    std::vector<vi::Waiting> held;
};

TEST_F(RemovalLook, EntriesThatCanNeverLeaveAreDroppedWithTheirReasonOnTheRow) {
    auto undated = entry(0);
    undated.name = "A001.opus";
    const auto changed = entry(1);
    const auto tried = entry(2, 6);
    const auto fine = entry(3);
    write_waiting({undated, changed, tried, fine});
    held = {undated, changed, tried, fine};
    std::vector<vi::Row> saved;
    for (const auto& w : held) {
        auto r = queued_row(w.name, saved.size() + 1);
        r.state = vi::RowState::Saved;
        r.changed_ms = now;
        saved.push_back(r);
    }
    write_rows(saved);
    auto relisted = changed;
    relisted.listed_seconds = 61;  // the recorder's file is no longer the one the account holds
    on_recorder({undated, relisted, tried, fine});
    LogCapture log;
    look();
    EXPECT_EQ(deletes(), std::vector<std::string>{fine.name});
    EXPECT_TRUE(log.contains(
        "velto import: a look at the velto: 4 waiting, 1 asked to leave, 1 taken, 0 gone, 1 kept, 2 never leave"));
    ASSERT_EQ(waiting().size(), 2u);
    EXPECT_EQ(waiting()[0].name, changed.name);
    EXPECT_EQ(waiting()[0].misses, 1u);
    EXPECT_EQ(waiting()[1].name, fine.name);
    // A listing that shows the file otherwise than it was saved may be a glitch of that listing:
    // only the third look in a row that shows it so lets it stay for good. The file taken leaves the
    // list at the next look that does not list it.
    for (const char* expected : {"2 waiting, 0 asked to leave, 0 taken, 1 gone, 1 kept, 0 never leave",
                                 "1 waiting, 0 asked to leave, 0 taken, 0 gone, 0 kept, 1 never leave"}) {
        later();
        on_recorder({undated, relisted, tried});
        look();
        EXPECT_TRUE(log.contains(std::string("velto import: a look at the velto: ") + expected)) << expected;
    }
    EXPECT_TRUE(waiting().empty());
    ASSERT_EQ(rows().size(), 4u);
    EXPECT_EQ(rows()[0].stays, "noRecordingTime");
    EXPECT_EQ(rows()[1].stays, "notMatched");
    EXPECT_EQ(rows()[2].stays, "notTaken");
    EXPECT_EQ(rows()[3].stays, std::nullopt);
    EXPECT_EQ(vim::row_view_json(rows()[2])["stays"], "notTaken");
    // They are never asked about again, and no longer count as waiting to leave.
    later();
    on_recorder({undated, relisted, tried});
    look();
    EXPECT_EQ(deletes().size(), 1u);
    EXPECT_EQ(vim::leaving_count(*state, kAnn), 0u);
}

TEST_F(RemovalLook, TenDeletesALookTheRestInTheNextAndGoneEntriesLeaveTheList) {
    std::vector<vi::Waiting> twelve;
    for (int i = 0; i < 12; ++i) twelve.push_back(entry(i));
    write_waiting(twelve);
    held = twelve;
    on_recorder(twelve);
    LogCapture log;
    look();
    EXPECT_EQ(deletes().size(), 10u);
    EXPECT_EQ(deletes().front(), twelve[0].name);
    EXPECT_TRUE(
        log.contains("velto import: a look at the velto: 12 waiting, 10 asked to leave, 10 taken, 0 gone, 0 kept"));
    EXPECT_TRUE(app.saw("home:velto-import-changed"));
    auto list = waiting();
    ASSERT_EQ(list.size(), 12u);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(list[i].sent, i < 10 ? 1u : 0u) << i;

    // Within five minutes nothing is asked, of the service or of the recorder.
    const auto asked = requests_to("GET", "/v1/devices/dev-1/imported-files");
    look();
    EXPECT_EQ(requests_to("GET", "/v1/devices/dev-1/imported-files"), asked);
    EXPECT_EQ(deletes().size(), 10u);

    // The next look: the ten are no longer listed and leave the list; the other two go.
    later();
    on_recorder({twelve[10], twelve[11]});
    look();
    EXPECT_EQ(deletes().size(), 12u);
    EXPECT_TRUE(
        log.contains("velto import: a look at the velto: 12 waiting, 2 asked to leave, 2 taken, 10 gone, 0 kept"));
    later();
    on_recorder({});
    look();
    EXPECT_TRUE(waiting().empty());
}

TEST_F(RemovalLook, ALookLogsOneLineOfItsOwnAndNoneForEachListedFile) {
    std::vector<vi::Waiting> five;
    for (int i = 0; i < 5; ++i) five.push_back(entry(i));
    write_waiting(five);
    held = five;
    on_recorder(five);
    LogCapture log;
    const auto before = recorder.lines.size();
    look();
    EXPECT_TRUE(
        log.contains("velto import: a look at the velto: 5 waiting, 5 asked to leave, 5 taken, 0 gone, 0 kept"));
    const std::vector<std::string> during(recorder.lines.begin() + static_cast<std::ptrdiff_t>(before),
                                          recorder.lines.end());
    for (const auto& line : during) {
        EXPECT_EQ(line.find("Listing"), std::string::npos) << line;
        EXPECT_EQ(line.find("REC_2025"), std::string::npos) << line;
    }
}

TEST_F(RemovalLook, ARefusedDeleteEndsTheLookAndMovesItsEntryLast) {
    const std::vector<vi::Waiting> three = {entry(0), entry(1), entry(2)};
    write_waiting(three);
    held = three;
    on_recorder(three, "MCU&D&ERR");
    LogCapture log;
    look();
    EXPECT_EQ(deletes(), std::vector<std::string>{three[0].name});
    EXPECT_EQ(waiting(), (std::vector<vi::Waiting>{three[1], three[2], three[0]}));
    EXPECT_TRUE(log.contains("velto import: a delete did not go through (Refused): the look ends here"));
    EXPECT_TRUE(
        log.contains("velto import: a look at the velto: 3 waiting, 1 asked to leave, 0 taken, 0 gone, 0 kept"));
    EXPECT_FALSE(app.saw("home:velto-import-changed"));
}

TEST_F(RemovalLook, AnUnansweredDeleteCountsWaitsTenSecondsAndTheSixthIsTheLast) {
    const auto one = entry(0);
    write_waiting({one, entry(1)});
    held = {one, entry(1)};
    on_recorder({one, entry(1)}, "");
    LogCapture log;
    const auto pauses = [&] {
        const auto sleeps = recorder.clock.sleeps();
        return std::count(sleeps.begin(), sleeps.end(), std::chrono::milliseconds(10'000));
    };
    const auto pauses_before = pauses();
    for (int i = 1; i <= 6; ++i) {
        look();
        later();
        EXPECT_EQ(deletes().size(), static_cast<std::size_t>(i));
    }
    // Each unanswered delete took its entry to the end, so the two took turns.
    EXPECT_EQ(deletes(),
              (std::vector<std::string>{one.name, entry(1).name, one.name, entry(1).name, one.name, entry(1).name}));
    EXPECT_TRUE(log.contains("velto import: a delete did not go through (Unanswered): the look ends here"));
    EXPECT_EQ(pauses() - pauses_before, 6);
    for (int i = 0; i < 6; ++i) {
        look();
        later();
    }
    EXPECT_EQ(deletes().size(), 12u);
    for (const auto& w : waiting()) EXPECT_EQ(w.sent, 6u);
    // Sent six times: never again; the entries leave the list, as the files stay on the recorder for good.
    look();
    EXPECT_EQ(deletes().size(), 12u);
    EXPECT_TRUE(waiting().empty());
    EXPECT_TRUE(log.contains(
        "velto import: a look at the velto: 2 waiting, 0 asked to leave, 0 taken, 0 gone, 0 kept, 2 never leave"));
}

TEST_F(RemovalLook, NothingLeavesBeforeThePersonAnsweredOrWhileTheAccountSwitchIsNotSet) {
    const auto one = entry(0);
    write_waiting({one});
    held = {one};
    on_recorder({one});
    LogCapture log;
    // Recordings wait: switching on without the answer is refused and lets nothing leave.
    EXPECT_FALSE(vi::write_json_flag(core::store::real_file_ops(), folder() / "leaving-answered.json", false));
    const vim::SwitchCall call{"home", true, {}};
    EXPECT_EQ(vim::velto_import_set_remove_once_saved(*state, call, true, false).error(), "ask first");
    const auto before = service.requests().size();
    look();
    EXPECT_TRUE(deletes().empty());
    EXPECT_EQ(service.requests().size(), before);
    EXPECT_FALSE(log.contains("velto import: a look"));

    // Answered, but the account's switch was never set.
    ASSERT_TRUE(vim::velto_import_set_remove_once_saved(*state, call, true, true).has_value());
    {
        std::lock_guard lk(mu);
        prefs.erase("veltoRemoveOnceSaved");
    }
    look();
    EXPECT_TRUE(log.contains("velto import: nothing leaves the velto now (RemoveOff)"));
    EXPECT_TRUE(deletes().empty());
    EXPECT_EQ(requests_to("GET", "/v1/devices/dev-1/imported-files"), 0u);

    // Switched on there too: it leaves at the next look.
    {
        std::lock_guard lk(mu);
        prefs["veltoRemoveOnceSaved"] = true;
    }
    later();
    look();
    EXPECT_EQ(deletes(), std::vector<std::string>{one.name});
}

TEST_F(RemovalLook, TheAccountMustHoldTheSameAudio) {
    auto one = entry(0);
    write_waiting({one});
    on_recorder({one});
    LogCapture log;
    // Another upload's digest.
    held = {one};
    held[0].sha256 = std::string(64, 'f');
    look();
    EXPECT_TRUE(deletes().empty());
    EXPECT_TRUE(
        log.contains("velto import: a look at the velto: 1 waiting, 0 asked to leave, 0 taken, 0 gone, 1 kept"));
    // No stored audio reported at all.
    later();
    service.on("GET", "/v1/devices/dev-1/imported-files",
               ScriptedResponse::json(200, R"({"withAudio":null,"veltoRemoveOnceSaved":true})"));
    look();
    EXPECT_TRUE(
        log.contains("velto import: the server's answer lets nothing leave the velto (the switch is off "
                     "there, or it reports no stored audio)"));
    later();
    service.on("GET", "/v1/devices/dev-1/imported-files", ScriptedResponse::json(200, R"({"audio":null})"));
    look();
    EXPECT_TRUE(
        log.contains("velto import: the server's answer about the velto's recordings is not clear: nothing "
                     "leaves the velto"));
    later();
    service.on("GET", "/v1/devices/dev-1/imported-files", ScriptedResponse{503, "{}"});
    look();
    EXPECT_TRUE(log.contains("velto import: the server did not say what it holds (HTTP 503"));
    EXPECT_TRUE(deletes().empty());
    // Kept, with the one look at which the account held other audio counted.
    auto counted = one;
    counted.unsettled = 1;
    EXPECT_EQ(waiting(), std::vector<vi::Waiting>{counted});
}

TEST_F(RemovalLook, TheServerHasEightSecondsToSayWhatItHolds) {
    const auto one = entry(0);
    write_waiting({one});
    held = {one};
    on_recorder({one});
    service.on("GET", "/v1/devices/dev-1/imported-files",
               ScriptedResponse{200, "{}", "application/json", {}, std::chrono::milliseconds(9'500)});
    LogCapture log;
    const auto began = std::chrono::steady_clock::now();
    look();
    const auto took = std::chrono::steady_clock::now() - began;
    EXPECT_GE(took, std::chrono::seconds(8));
    EXPECT_LT(took, std::chrono::milliseconds(9'500));
    EXPECT_TRUE(log.contains("velto import: the server did not say what it holds in time: nothing leaves the velto"));
    EXPECT_TRUE(deletes().empty());
}

TEST_F(RemovalLook, AnUnreadableListLetsNothingLeaveAndIsNotWrittenOver) {
    on_recorder({entry(0)});
    held = {entry(0)};
    std::filesystem::create_directories(folder());
    std::ofstream(folder() / "leaving.json") << "[{\"owner\": broken";
    look();
    EXPECT_TRUE(deletes().empty());
    EXPECT_EQ(requests_to("GET", "/v1/me/devices"), 0u);
    std::size_t aside = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder()))
        aside += e.path().filename().string().starts_with("leaving.json.unreadable-") ? 1 : 0;
    EXPECT_EQ(aside, 1u);
    EXPECT_FALSE(std::filesystem::exists(folder() / "leaving.json"));
}

TEST_F(RemovalLook, AnotherPersonsEntriesAndAnotherRecordersStay) {
    auto theirs = entry(0);
    theirs.owner = "someone-else";
    auto elsewhere = entry(1);
    elsewhere.mac12 = "0A0B0C0D0E0F";
    write_waiting({theirs, elsewhere});
    held = {theirs, elsewhere};
    on_recorder({theirs, elsewhere});
    look();
    EXPECT_TRUE(deletes().empty());
    EXPECT_EQ(requests_to("GET", "/v1/me/devices"), 0u);
    EXPECT_EQ(waiting(), (std::vector<vi::Waiting>{theirs, elsewhere}));
}

class LocalZone : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* tz = std::getenv("TZ")) old_ = tz;
        set_env("TZ", "Europe/Berlin");
        tzset();
        // A zone the process reads only at its start (Windows) cannot be changed here.
        const auto summer = platform::local_civil_time(
            platform::SystemTime(std::chrono::seconds(platform::seconds_as_utc({2025, 7, 1, 12, 0, 0}))));
        if (!summer || summer->hour != 14) GTEST_SKIP() << "this process does not run on Berlin time";
    }
    void TearDown() override {
        if (old_)
            set_env("TZ", old_->c_str());
        else
            unset_env("TZ");
        tzset();
    }
    std::optional<std::string> old_;
};

TEST_F(LocalZone, FiveMinutesAheadTakeTheOffsetOfTheLaterInstant) {
    // 01:57:30 CET, and five minutes later the clock has gone forward an hour.
    const auto spring = platform::instant_of_local({2025, 3, 30, 1, 57, 30});
    ASSERT_TRUE(spring);
    EXPECT_EQ(vim::stamp_in_five_minutes(*spring), (vi::Stamp{2025, 3, 30, 3, 2, 30}));
    const auto midnight = platform::instant_of_local({2025, 12, 31, 23, 57, 30});
    ASSERT_TRUE(midnight);
    EXPECT_EQ(vim::stamp_in_five_minutes(*midnight), (vi::Stamp{2026, 1, 1, 0, 2, 30}));
}

}  // namespace
}  // namespace velto::test::removal_test
