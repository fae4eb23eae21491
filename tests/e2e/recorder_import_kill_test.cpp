// The real velto ended by SIGKILL inside each window of the recorder import, then started again:
// Ann signed in, a simulated recorder set up and linked, remove once saved on, 20 recordings on it
// and a recording paused once (two takes). A test build's hold place keeps velto at the window
// until it is killed there: right after a copy is sealed, right after the account answered an
// upload, inside the forgetting of a row the account already held, right after a save dropped kept
// copies, and inside the joined upload of the paused recording; later starts run to the end.
// Every recording becomes exactly one note, each of the 20 leaves the recorder exactly once (the
// takes of a paused recording stay: no leaving record is made for them), and no kept copy is left
// in the import folder.
#include <gtest/gtest.h>

#include <httplib.h>

#include <algorithm>
#include <csignal>
#include <map>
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
constexpr std::size_t kTakes = 2;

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
// that are to become one note.
::testing::AssertionResult paused_recording(DevShellClient& shell, VeltoHome& home, const std::string& id,
                                            const fs::path& card) {
    if (!eventually([&] { return home.log_has("Your velto: on the new link it is not recording"); }))
        return ::testing::AssertionFailure() << "the link never looked at the recording state\n" << home.log();
    const auto before = names_in(card).size();
    if (shell.control("POST", "/shell/recorders/" + id + "/button", R"({"press":"short"})").status != 200)
        return ::testing::AssertionFailure() << "the button was not pressed";
    if (!eventually([&] { return last_phase(shell).value("phase", "") == "velto"; }))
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
    if (!eventually([&] { return home.log_has("velto import: a recording of 2 takes will be one note"); }))
        return ::testing::AssertionFailure() << "no take group\n" << home.log();
    return ::testing::AssertionSuccess();
}

TEST(RecorderImportKill, AKillInsideEachWindowLeavesEveryRecordingOneNoteThatLeavesTheRecorderOnce) {
    dev_service::DevService service;
    VeltoHome home;
    on_dev_service(home, service);
    const fs::path sim = home.env.at("VELTO_SIM_RECORDERS");
    const auto folder = vi::import_folder(home.data(), dev_service::kPersonId);
    std::string id;

    // Each start is held at its place and killed there. The copies go in name order (the 20 first,
    // the takes last) and the uploads in the same order, so that each place is reached in its start:
    // the third copy; the second upload; that upload sent again, which the account already holds;
    // the second save that drops copies; the joined upload after the last of the 20.
    const std::vector<std::string> holds = {"kept@3", "uploaded@2", "forget", "copies-go@2", "joined"};
    for (const auto& hold : holds) {
        SCOPED_TRACE(hold);
        home.env["VELTO_TEST_IMPORT_HOLD"] = hold;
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
            ASSERT_TRUE(paused_recording(shell, home, id, sim / id / "files" / "RECORD"));
            ASSERT_EQ(recorder_file_count(sim / id), kRecordings + kTakes);
            EXPECT_EQ(shell.invoke("home", "velto_import_set_automatic", {{"on", true}}).body, json({{"ok", true}}));
        }
        const auto place = hold.substr(0, hold.find('@'));
        ASSERT_TRUE(eventually([&] { return home.log_has("velto import: held at " + place + " for a test"); }, 180s))
            << home.log();
        ASSERT_TRUE(velto.kill_now());
        EXPECT_EQ(velto.wait(), 128 + SIGKILL);
    }

    // The starts after: each runs until its first look at the recorder has been (a look asks the
    // recorder for at most ten deletes, and the next comes five minutes later), then quits.
    home.env.erase("VELTO_TEST_IMPORT_HOLD");
    for (int start = 0; start < 3 && recorder_file_count(sim / id) > kTakes; ++start) {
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
        EXPECT_TRUE(eventually([&] { return looks() > looks_before || recorder_file_count(sim / id) == kTakes; }, 180s))
            << home.log();
        EXPECT_EQ(shell.control("POST", "/shell/tray/menu/quit").status, 200);
        EXPECT_EQ(velto.wait(), 0);
    }

    // One note a recording: each of the 22 files is in exactly one note, the two takes in the same.
    const auto takes = names_in(sim / id / "files" / "RECORD");
    ASSERT_EQ(takes.size(), kTakes) << home.log();
    std::map<std::string, int> expected;
    for (std::size_t i = 0; i < kRecordings; ++i) expected[fmt::format("RECORD/REC_202612190930{:02}.opus", i)] = 1;
    for (const auto& t : takes) expected["RECORD/" + t] = 1;
    EXPECT_EQ(files_in_notes(service), expected);
    // Each of the 20 left the recorder once: the looks took 20 files in all.
    EXPECT_EQ(taken_by_looks(home.log()), kRecordings);
    // No copy is left, and every row left says saved.
    EXPECT_EQ(names_in(folder / vi::kAudioFolder), std::vector<std::string>{});
    for (const auto& r : import_rows_in(folder)) EXPECT_EQ(r.state, vi::RowState::Saved) << r.name;
}

}  // namespace
}  // namespace recorder_import_kill_test
}  // namespace velto::test
