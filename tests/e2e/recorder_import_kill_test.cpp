// The real velto ended by SIGKILL between each two durable writes of the recorder import, then
// started again: Ann signed in, a simulated recorder set up and linked, remove once saved on, 20
// recordings on it and a recording paused once (two takes). A test build's hold place
// keeps velto at its window until it is killed there: right after a copy is sealed; right after
// the account answered an upload; inside the forgetting of a row the account already held; inside
// a save, after the records of what may leave, after the rows, after the ledger keys and after
// the kept copies went; right after an upload of a recording that the account holds under another
// key (the service then answers later uploads of that file as already imported); inside the drop
// of a joined upload's take group, after its rows; and right after a file left the recorder.
// Later starts run to the end. Every recorder file is in exactly one note, every one of them,
// the takes of the paused recording too, leaves the recorder, and no kept copy is left in the
// import folder.
#include <gtest/gtest.h>

#include <httplib.h>

#include <algorithm>
#include <csignal>
#include <map>
#include <memory>
#include <mutex>
#include <regex>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "core/velto_import/files.h"
#include "core/velto_import/records.h"
#include "dev_service/dev_service.h"
#include "tests/support/child_process.h"
#include "tests/support/dev_service_sign_in.h"
#include "tests/support/dev_shell_client.h"
#include "tests/support/eventually.h"
#include "tests/support/recorder_pages.h"
#include "tests/support/velto_home.h"

namespace velto::test {
namespace recorder_import_kill_test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
namespace vi = core::velto_import;
namespace fs = std::filesystem;

constexpr std::size_t kRecordings = 20;
constexpr std::size_t kPaused = 1;
constexpr std::size_t kTakes = 2 * kPaused;

// How many times each recorder file is among the files of a note with audio.
std::map<std::string, int> files_in_notes(dev_service::DevService& service) {
    const auto tokens = service.loopback().bearer_tokens_to("POST", "/v1/recordings");
    if (tokens.empty()) return {};
    httplib::Client client(service.base_url());
    const httplib::Headers auth{{"Authorization", "Bearer " + tokens.back()}};
    std::map<std::string, int> files;
    const auto listed = client.Get("/v1/recordings?limit=100", auth);
    if (!listed || listed->status != 200) return {};
    for (const auto& item : json::parse(listed->body).value("items", json::array())) {
        if (!item.value("hasAudio", false)) continue;
        const auto detail = client.Get("/v1/recordings/" + item["id"].get<std::string>(), auth);
        if (!detail || detail->status != 200) return {};
        const auto ids = json::parse(detail->body).value("sourceDeviceFileIds", json::array());
        if (ids.empty()) ++files["(a note of no recorder file)"];
        for (const auto& f : ids) ++files[f.get<std::string>()];
    }
    return files;
}

// How many files the removal looks of every run took off the recorder.
std::size_t taken_by_looks(const std::string& log) {
    static const std::regex line(R"(a look at the velto: \d+ waiting, \d+ asked to leave, (\d+) taken)");
    std::size_t taken = 0;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it)
        taken += std::stoul((*it)[1]);
    return taken;
}

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The last "phase" the indicator's page was sent; an empty object before the first.
json last_phase(DevShellClient& shell) {
    const auto phases = shell.event_payloads("indicator", "phase");
    return phases.empty() ? json::object() : phases.back();
}

// A recording made with the recorder's button, paused once and ended from the indicator: two takes
// that are to become one note (the nth such recording of the run).
::testing::AssertionResult paused_recording(DevShellClient& shell, VeltoHome& home, const std::string& id,
                                            const fs::path& card, std::size_t nth) {
    if (!eventually([&] { return home.log_has("Your velto: on the new link it is not recording"); }))
        return ::testing::AssertionFailure() << "the link never looked at the recording state\n" << home.log();
    const auto before = names_in(card).size();
    const auto phases = shell.event_payloads("indicator", "phase").size();
    if (shell.control("POST", "/shell/recorders/" + id + "/button", R"({"press":"short"})").status != 200)
        return ::testing::AssertionFailure() << "the button was not pressed";
    if (!eventually([&] {
            return shell.event_payloads("indicator", "phase").size() > phases &&
                   last_phase(shell).value("phase", "") == "velto";
        }))
        return ::testing::AssertionFailure() << "no recording bar\n" << home.log();
    if (!eventually([&] { return names_in(card).size() == before + 1; }))
        return ::testing::AssertionFailure() << "no first take\n" << home.log();
    for (const auto* press : {"velto_record_pause", "velto_record_resume"})
        if (shell.invoke("indicator", press, json::object()).body != json({{"ok", nullptr}}))
            return ::testing::AssertionFailure() << press << " did not take\n" << home.log();
    if (!eventually([&] { return names_in(card).size() == before + 2; }))
        return ::testing::AssertionFailure() << "no second take\n" << home.log();
    if (shell.invoke("indicator", "velto_record_end", json::object()).body != json({{"ok", nullptr}}))
        return ::testing::AssertionFailure() << "the end did not take\n" << home.log();
    const auto groups = [&] {
        const auto log = home.log();
        std::size_t n = 0;
        const std::string line = "velto import: a recording of 2 takes will be one note";
        for (auto at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
        return n;
    };
    if (!eventually([&] { return groups() >= nth; }))
        return ::testing::AssertionFailure() << "no take group\n" << home.log();
    return ::testing::AssertionSuccess();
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
    const auto files_left = [&] { return names_in(card()).size(); };
    auto held = std::make_shared<HeldElsewhere>();
    hold_elsewhere(service, held);

    // Each start is held at its place and killed there. The copies go in name order (the 20 first,
    // the takes last) and the uploads in the order of their rows, so that each place is reached in
    // its start: the third copy; the second upload; that upload sent again, which the account
    // already holds; the saves of the next starts' answers, each killed one write further on
    // (after the records of what may leave, the rows, the ledger keys, the second drop of copies);
    // the first upload once the account holds its file under another key; inside the joined
    // upload's drop of its take group, after its rows were saved (the window the hold "joined" is
    // in too); the next start's drop of that group, whose takes are all saved, right after its
    // write; the second file that leaves the recorder.
    const std::vector<std::string> holds = {"kept@3",     "uploaded@2",   "forget",      "leaving@1",
                                            "rows@1",     "ledger@1",     "copies-go@2", "uploaded@1",
                                            "group-drop", "settled-drop", "taken@2"};
    for (const auto& hold : holds) {
        SCOPED_TRACE(hold);
        home.env["VELTO_TEST_IMPORT_HOLD"] = hold;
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
            const auto twenty = names_in(card());
            for (std::size_t n = 1; n <= kPaused; ++n) ASSERT_TRUE(paused_recording(shell, home, id, card(), n));
            for (const auto& name : names_in(card()))
                if (std::find(twenty.begin(), twenty.end(), name) == twenty.end()) takes.push_back(name);
            ASSERT_EQ(takes.size(), kTakes);
            ASSERT_EQ(recorder_file_count(sim / id), kRecordings + kTakes);
            EXPECT_EQ(shell.invoke("home", "velto_import_set_automatic", {{"on", true}}).body, json({{"ok", true}}));
        }
        const auto place = hold.substr(0, hold.find('@'));
        ASSERT_TRUE(eventually([&] { return home.log_has("velto import: held at " + place + " for a test"); }, 180s))
            << home.log();
        ASSERT_TRUE(velto.kill_now());
        EXPECT_EQ(velto.wait(), 128 + SIGKILL);
    }
    {
        std::lock_guard lk(held->mu);
        ASSERT_TRUE(held->file.has_value()) << "no recording was held under another key";
    }

    // The starts after: each runs until its first look at the recorder has been (a look asks the
    // recorder for at most ten deletes, and the next comes five minutes later), then quits.
    home.env.erase("VELTO_TEST_IMPORT_HOLD");
    for (int start = 0; start < 4 && files_left() > 0; ++start) {
        ChildProcess velto(velto_binary(), {}, home.env);
        DevShellClient shell(velto);
        ASSERT_TRUE(up_and_signed_in(service, home, shell));
        const auto looks = [&] {
            const auto log = home.log();
            std::size_t n = 0;
            for (auto at = log.find("velto import: a look at the velto: "); at != std::string::npos;
                 at = log.find("velto import: a look at the velto: ", at + 1))
                ++n;
            return n;
        };
        const auto looks_before = looks();
        EXPECT_TRUE(eventually([&] { return looks() > looks_before || files_left() == 0; }, 180s)) << home.log();
        EXPECT_EQ(shell.control("POST", "/shell/tray/menu/quit").status, 200);
        EXPECT_EQ(velto.wait(), 0);
    }

    // One note a recording: each of the 22 files is in exactly one note, also the one the account
    // held under another key.
    std::map<std::string, int> expected;
    for (std::size_t i = 0; i < kRecordings; ++i) expected[fmt::format("RECORD/REC_202612190930{:02}.opus", i)] = 1;
    for (const auto& t : takes) expected["RECORD/" + t] = 1;
    EXPECT_EQ(files_in_notes(service), expected);
    // Every file left the recorder, the paused recording's takes too.
    EXPECT_EQ(names_in(card()), std::vector<std::string>{}) << home.log();
    // No file was asked to leave twice: the looks that logged their line took no more than there were.
    EXPECT_LE(taken_by_looks(home.log()), kRecordings + kTakes);
    // No copy is left, and every row left says saved.
    EXPECT_EQ(names_in(folder / vi::kAudioFolder), std::vector<std::string>{});
    for (const auto& r : import_rows_in(folder)) EXPECT_EQ(r.state, vi::RowState::Saved) << r.name;
}

}  // namespace
}  // namespace recorder_import_kill_test
}  // namespace velto::test
