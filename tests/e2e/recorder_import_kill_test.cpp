// The real velto ended by SIGKILL between each two durable writes of the recorder import, then
// started again: Ann signed in, a simulated recorder set up and linked, remove once saved on, 20
// recordings on it, an empty take and two recordings paused once (two takes each). A test build's
// hold place keeps velto at its window until it is killed there: right after an empty take's row
// went, before its key; right after a copy is sealed; right after a copy is sealed and its key held
// but not written (that file then leaves the recorder by another road, so that only the copy holds
// it); right after the account answered an upload;
// inside the forgetting of a row the account already held; inside a save, after the records of
// what may leave, after the rows, after the ledger keys and after the kept copies went; right after
// an upload of a recording that the account holds under another key (the service then answers
// later uploads of that file as already imported); right after a joined upload saved, its group
// kept; inside the drop of a joined upload's take group, after its rows; the later drop of a saved
// recording's group; and right after a file left the recorder. The start after the kill inside the
// forgetting of a row (its rows written, its copy not yet deleted) finds a copy's delete failing
// once. Later starts run to the end. Every
// recorder file but the empty take is in exactly one note and leaves the recorder, the takes of
// the paused recordings too; the empty take is in none and stays; no kept copy is left in the
// import folder.
#include <gtest/gtest.h>

#include <httplib.h>

#include <algorithm>
#include <csignal>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <set>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "core/velto_import/files.h"
#include "core/velto_import/keys.h"
#include "core/velto_import/records.h"
#include "dev_service/dev_service.h"
#include "tests/support/child_process.h"
#include "tests/support/dev_service_sign_in.h"
#include "tests/support/dev_shell_client.h"
#include "tests/support/eventually.h"
#include "tests/support/recorder_pages.h"
#include "tests/support/recorder_takes.h"
#include "tests/support/velto_home.h"

namespace velto::test {
namespace recorder_import_kill_test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
namespace vi = core::velto_import;
namespace fs = std::filesystem;

constexpr std::size_t kRecordings = 20;
constexpr std::size_t kPaused = 2;
// An empty take (nothing recorded): set aside, it stays on the recorder and is in no note.
constexpr const char* kEmpty = "REC_20261219092959.opus";
constexpr std::size_t kTakes = 2 * kPaused;

// How many files the removal looks of every run took off the recorder.
std::size_t taken_by_looks(const std::string& log) {
    static const std::regex line(R"(a look at the velto: \d+ waiting, \d+ asked to leave, (\d+) taken)");
    std::size_t taken = 0;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it)
        taken += std::stoul((*it)[1]);
    return taken;
}

// The account holds a recorder file under a key of its own: the first recording created for a
// recorder's file once `armed` is set names that file, and every creation for it from then on is
// made under the key the account holds it by, so that the service answers velto's own key with
// the recording it holds ("already imported") once its audio is there.
struct HeldElsewhere {
    std::mutex mu;
    bool armed = false;
    std::optional<std::string> file;
};

void hold_elsewhere(dev_service::DevService& service, const std::shared_ptr<HeldElsewhere>& held) {
    auto real = service.loopback().fallback();
    service.loopback().otherwise([held, real](const dev_service::RecordedRequest& req) {
        if (req.method != "POST" || req.path != "/v1/recordings") return real(req);
        auto body = json::parse(req.body, nullptr, false);
        const auto ids = body.is_object() ? body.value("sourceDeviceFileIds", json::array()) : json::array();
        if (ids.empty() || !ids[0].is_string()) return real(req);
        const auto file = ids[0].get<std::string>();
        {
            std::lock_guard lk(held->mu);
            if (!held->file && held->armed) held->file = file;
            if (held->file != file) return real(req);
        }
        body["clientRecordingId"] = "held-elsewhere:" + file;
        auto under_its_key = req;
        under_its_key.body = body.dump();
        return real(under_its_key);
    });
}

TEST(RecorderImportKill, AKillInsideEachWindowLeavesEveryRecordingOneNoteThatLeavesTheRecorderOnce) {
    dev_service::DevService service;
    VeltoHome home;
    on_dev_service(home, service);
    const fs::path sim = home.env.at("VELTO_SIM_RECORDERS");
    const auto folder = vi::import_folder(home.data(), dev_service::kPersonId);
    std::string id;
    const auto card = [&] { return sim / id / "files" / "RECORD"; };
    std::vector<std::string> takes;
    std::string gone_by_another_road;
    const auto files_left = [&] { return names_in(card()).size(); };
    auto held = std::make_shared<HeldElsewhere>();
    hold_elsewhere(service, held);

    // Each start is held at its place and killed there. The copies go in name order (the 20 first,
    // the takes last) and the uploads in the order of their rows, so that each place is reached in
    // its start: the third copy; the next start's first copy, its key held; the second upload;
    // that upload sent again, which the account
    // already holds; the saves of the next starts' answers, each killed one write further on
    // (after the records of what may leave, the rows, the ledger keys, the second drop of copies);
    // the first upload once the account holds its file under another key; the first joined upload
    // saved, its take group kept; inside the second joined upload's drop of its take group, after
    // its rows were saved; the next start's drop of that group, whose takes are all saved, right
    // after its write; the second file that leaves the recorder. The empty take is copied first:
    // the first start is killed right after its row went, before its key.
    const std::vector<std::string> holds = {"empty",     "kept@3",     "keyed@1",      "uploaded@2",  "forget",
                                            "leaving@1", "rows@1",     "ledger@1",     "copies-go@2", "uploaded@1",
                                            "joined",    "group-drop", "settled-drop", "taken@2"};
    for (const auto& hold : holds) {
        SCOPED_TRACE(hold);
        home.env["VELTO_TEST_IMPORT_HOLD"] = hold;
        // The copy the killed forgetting left (its row already gone) does not delete at once.
        if (hold == "leaving@1")
            home.env["VELTO_TEST_IMPORT_FAIL"] = "copy-delete";
        else
            home.env.erase("VELTO_TEST_IMPORT_FAIL");
        if (hold == "uploaded@1") {
            std::lock_guard lk(held->mu);
            held->armed = true;
        }
        ChildProcess velto(velto_binary(), {}, home.env);
        DevShellClient shell(velto);
        ASSERT_TRUE(up_and_signed_in(service, home, shell));
        if (id.empty()) {
            id = place_recorder(shell);
            ASSERT_FALSE(id.empty());
            ASSERT_TRUE(linked_from_page(service, home, shell, id));
            EXPECT_EQ(
                shell.invoke("home", "velto_import_set_remove_once_saved", {{"on", true}, {"confirmed", true}}).body,
                json({{"ok", true}}));
            // Automatic import waits while the recordings are made, so that one pass takes them all.
            EXPECT_EQ(shell.invoke("home", "velto_import_set_automatic", {{"on", false}}).body, json({{"ok", false}}));
            for (std::size_t i = 0; i < kRecordings; ++i) {
                const auto made = shell.control(
                    "POST",
                    fmt::format("/shell/recorders/{}/recordings?dir=RECORD&name=REC_202612190930{:02}.opus", id, i),
                    tone_wav(2, 0.02 + 0.002 * static_cast<double>(i)));
                ASSERT_EQ(made.status, 201) << made.body.dump();
            }
            const auto empty =
                shell.control("POST", fmt::format("/shell/recorders/{}/recordings?dir=RECORD&name={}", id, kEmpty),
                              tone_wav(0, 0.02));
            ASSERT_EQ(empty.status, 201) << empty.body.dump();
            const auto twenty = names_in(card());
            for (std::size_t n = 1; n <= kPaused; ++n) ASSERT_TRUE(paused_recording(shell, home, id, card(), n));
            for (const auto& name : names_in(card()))
                if (std::find(twenty.begin(), twenty.end(), name) == twenty.end()) takes.push_back(name);
            ASSERT_EQ(takes.size(), kTakes);
            ASSERT_EQ(recorder_file_count(sim / id), kRecordings + 1 + kTakes);
            EXPECT_EQ(shell.invoke("home", "velto_import_set_automatic", {{"on", true}}).body, json({{"ok", true}}));
        }
        const auto place = hold.substr(0, hold.find('@'));
        ASSERT_TRUE(eventually([&] { return home.log_has("velto import: held at " + place + " for a test"); }, 180s))
            << home.log();
        ASSERT_TRUE(velto.kill_now());
        EXPECT_EQ(velto.wait(), 128 + SIGKILL);
        // Killed with a copy kept and its key not yet on the disk: that file then leaves the
        // recorder by another road (another PC, the person), so that this PC's copy is all there is.
        // The copy no row on the disk holds with its key (its row says copying, or was not written
        // yet) is the one just kept.
        if (place == "keyed") {
            std::set<std::string> keyed;
            for (const auto& r : import_rows_in(folder))
                if (r.take_key) keyed.insert(r.id);
            std::vector<std::string> unkeyed;
            for (const auto& name : names_in(folder / vi::kAudioFolder)) {
                const auto stem = fs::path(name).stem().string();
                if (fs::path(name).extension() != ".velto-audio" || keyed.contains(stem)) continue;
                for (const auto& file : names_in(card()))
                    if (vi::row_id(dev_service::kPersonId, vi::mac12(id).value_or(id), "RECORD", file) == stem)
                        unkeyed.push_back(file);
            }
            ASSERT_EQ(unkeyed.size(), 1u) << home.log();
            ASSERT_TRUE(fs::remove(card() / unkeyed[0]));
            gone_by_another_road = unkeyed[0];
        }
    }
    {
        std::lock_guard lk(held->mu);
        ASSERT_TRUE(held->file.has_value()) << "no recording was held under another key";
    }

    // The starts after: each runs until its first look at the recorder has been (a look asks the
    // recorder for at most ten deletes, and the next comes five minutes later), then quits.
    home.env.erase("VELTO_TEST_IMPORT_HOLD");
    for (int start = 0; start < 4 && files_left() > 1; ++start) {
        ChildProcess velto(velto_binary(), {}, home.env);
        DevShellClient shell(velto);
        ASSERT_TRUE(up_and_signed_in(service, home, shell));
        const auto looks = [&] { return home.log_count("velto import: a look at the velto: "); };
        const auto looks_before = looks();
        EXPECT_TRUE(eventually([&] { return looks() > looks_before || files_left() == 1; }, 180s)) << home.log();
        EXPECT_EQ(shell.control("POST", "/shell/tray/menu/quit").status, 200);
        EXPECT_EQ(velto.wait(), 0);
    }

    // One note a recording: each of the 24 files is in exactly one note, also the one the account
    // held under another key; the empty take is in none.
    std::map<std::string, int> expected;
    for (std::size_t i = 0; i < kRecordings; ++i) expected[fmt::format("RECORD/REC_202612190930{:02}.opus", i)] = 1;
    for (const auto& t : takes) expected["RECORD/" + t] = 1;
    EXPECT_EQ(files_in_notes(service), expected);
    // Every file left the recorder, the paused recordings' takes too; the empty take stays.
    EXPECT_EQ(names_in(card()), std::vector<std::string>{kEmpty}) << home.log();
    // No file was asked to leave twice: the looks that logged their line took no more than there were
    // (the one that left by another road is not among them).
    EXPECT_FALSE(gone_by_another_road.empty());
    EXPECT_LE(taken_by_looks(home.log()), kRecordings + kTakes - 1);
    // No copy is left, also the one whose delete failed once, and every row left says saved.
    EXPECT_TRUE(home.log_has("velto import: copy-delete fails once for a test")) << home.log();
    EXPECT_EQ(names_in(folder / vi::kAudioFolder), std::vector<std::string>{});
    for (const auto& r : import_rows_in(folder)) EXPECT_EQ(r.state, vi::RowState::Saved) << r.name;
}

}  // namespace
}  // namespace recorder_import_kill_test
}  // namespace velto::test
