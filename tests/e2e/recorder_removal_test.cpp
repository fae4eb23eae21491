// The real velto takes saved recordings off a linked recorder: Ann signed in, a simulated recorder
// set up and linked, remove once saved switched on and the question answered, three WAV recordings
// put on it. Every row ends saved, the service holds three recordings that came over Bluetooth,
// and the look after the uploads deletes the three from the recorder; after a restart the next
// look finds them gone and the leaving list empties. Then sixteen files at once: four whose recorder
// paths agree two by two become four notes and leave, as do unusual names that hold a recording
// time; the six that hold none stay, and the home page's rows say why.
#include <gtest/gtest.h>

#include <httplib.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

#include "core/sealed_audio/sealed_audio.h"
#include "core/velto_import/files.h"
#include "core/velto_import/keys.h"
#include "core/velto_import/records.h"
#include "dev_service/dev_service.h"
#include "tests/support/child_process.h"
#include "tests/support/dev_service_sign_in.h"
#include "tests/support/dev_shell_client.h"
#include "tests/support/eventually.h"
#include "tests/support/recorder_pages.h"
#include "tests/support/velto_home.h"

namespace velto::test {
namespace recorder_removal_test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
namespace vi = core::velto_import;

std::optional<std::vector<vi::Waiting>> leaving_in(const std::filesystem::path& folder) {
    std::error_code ec;
    if (!std::filesystem::exists(folder / vi::kLeavingFile, ec)) return std::nullopt;
    auto list = vi::parse_waiting(read_text(folder / vi::kLeavingFile));
    if (!list) return std::nullopt;
    return *list;
}

json service_get(const dev_service::DevService& service, const std::string& path) {
    httplib::Client client(service.base_url());
    auto r = client.Get(path, {{"Authorization", "Bearer " + service.issue_session()}});
    if (!r || r->status != 200) return json();
    return json::parse(r->body, nullptr, false);
}

TEST(RecorderRemoval, SavedRecordingsLeaveTheRecorderOnceTheAccountHoldsThem) {
    dev_service::DevService service;
    VeltoHome home;
    on_dev_service(home, service);
    const std::filesystem::path sim = home.env.at("VELTO_SIM_RECORDERS");
    const auto folder = vi::import_folder(home.data(), dev_service::kPersonId);
    std::string id;
    {
        ChildProcess velto(velto_binary(), {}, home.env);
        DevShellClient shell(velto);
        ASSERT_TRUE(up_and_signed_in(service, home, shell));
        id = place_recorder(shell);
        ASSERT_FALSE(id.empty());

        // Set up and linked from the Your velto page.
        ASSERT_TRUE(linked_from_page(service, home, shell, id));

        // Remove once saved, answered first. Automatic import waits while the recordings are put on
        // the recorder, so that one pass takes all three.
        EXPECT_EQ(shell.invoke("home", "velto_import_set_remove_once_saved", {{"on", true}, {"confirmed", true}}).body,
                  json({{"ok", true}}));
        EXPECT_EQ(shell.invoke("home", "velto_import_set_automatic", {{"on", false}}).body, json({{"ok", false}}));
        const std::string base = "/shell/recorders/" + id;
        for (int i = 0; i < 3; ++i) {
            const auto made = shell.control(
                "POST", base + "/recordings?dir=RECORD&name=REC_2025121909300" + std::to_string(i) + ".opus",
                tone_wav(3 + i, 0.03 + 0.01 * i));
            ASSERT_EQ(made.status, 201) << made.body.dump();
        }
        ASSERT_EQ(recorder_file_count(sim / id), 3u);
        EXPECT_EQ(shell.invoke("home", "velto_import_set_automatic", {{"on", true}}).body, json({{"ok", true}}));

        ASSERT_TRUE(eventually([&] { return rows_in(folder, vi::RowState::Saved) == 3; }, 120s))
            << (std::filesystem::exists(folder / vi::kRowsFile) ? read_text(folder / vi::kRowsFile) : "") << home.log();

        // The account holds three recordings that came over Bluetooth.
        std::size_t over_ble = 0;
        const auto notes = service_get(service, "/v1/recordings?limit=100");
        for (const auto& item : notes.value("items", json::array())) {
            if (!item.value("hasAudio", false)) continue;
            const auto detail = service_get(service, "/v1/recordings/" + item["id"].get<std::string>());
            over_ble += detail.value("importChannel", json()) == "recorder_ble" ? 1 : 0;
        }
        EXPECT_EQ(over_ble, 3u);

        // The look after the uploads takes them off the recorder.
        ASSERT_TRUE(eventually(
            [&] {
                return home.log_has("velto import: a look at the velto: 3 waiting, 3 asked to leave, 3 taken, 0 gone");
            },
            60s))
            << home.log();
        EXPECT_EQ(recorder_file_count(sim / id), 0u);
        const auto leaving = leaving_in(folder);
        ASSERT_TRUE(leaving.has_value());
        EXPECT_EQ(leaving->size(), 3u);
        for (const auto& w : *leaving) EXPECT_EQ(w.sent, 1u) << w.name;

        EXPECT_EQ(shell.control("POST", "/shell/tray/menu/quit").status, 200);
        EXPECT_EQ(velto.wait(), 0);
    }

    // The next look, after the launch brought the recorder back, finds them gone.
    ChildProcess again(velto_binary(), {}, home.env);
    DevShellClient shell(again);
    ASSERT_TRUE(up_and_signed_in(service, home, shell));
    ASSERT_TRUE(eventually(
        [&] {
            const auto list = leaving_in(folder);
            return list && list->empty();
        },
        90s))
        << home.log();
    // The look empties the list one entry at a time and writes its line after the last.
    EXPECT_TRUE(eventually([&] {
        return home.log_has("velto import: a look at the velto: 3 waiting, 0 asked to leave, 0 taken, 3 gone");
    })) << home.log();
    EXPECT_EQ(rows_in(folder, vi::RowState::Saved), 3u);
    EXPECT_EQ(shell.control("POST", "/shell/tray/menu/quit").status, 200);
    EXPECT_EQ(again.wait(), 0);
}

// A name as a query value: everything but letters and digits percent-encoded.
std::string query_value(std::string_view text) {
    std::string out;
    for (const unsigned char c : text)
        out += std::isalnum(c) ? std::string(1, static_cast<char>(c)) : fmt::format("%{:02X}", c);
    return out;
}

// Sixteen recordings, one pass: four of the same bytes whose recorder paths agree two by two
// (RECORD/ and record/; a name with and without .opus) each become a note of their own and leave;
// unusual names that hold a recording time leave too; the six that hold none stay on the recorder,
// and so does a file whose name no command can carry; the home page's rows say why.
TEST(RecorderRemoval, EveryFileBecomesItsOwnNoteAndWhatStaysSaysWhy) {
    dev_service::DevService service;
    VeltoHome home;
    on_dev_service(home, service);
    const std::filesystem::path sim = home.env.at("VELTO_SIM_RECORDERS");
    const auto folder = vi::import_folder(home.data(), dev_service::kPersonId);
    ChildProcess velto(velto_binary(), {}, home.env);
    DevShellClient shell(velto);
    ASSERT_TRUE(up_and_signed_in(service, home, shell));
    std::string id;
    ASSERT_TRUE(linked_removing_once_saved(service, home, shell, id));
    EXPECT_EQ(shell.invoke("home", "velto_import_set_automatic", {{"on", false}}).body, json({{"ok", false}}));

    const std::vector<std::pair<std::string, std::string>> alike = {{"RECORD", "REC_20251219093010.opus"},
                                                                    {"record", "REC_20251219093010.opus"},
                                                                    {"RECORD", "REC_20251219093011"},
                                                                    {"RECORD", "REC_20251219093011.opus"}};
    const std::vector<std::string> dated = {"CON_20251219093012.opus",    "a..b20251219093013.opus",
                                            "x20251219093014.opus.",      "~$tmp20251219093015.opus",
                                            "a;b=c,d20251219093016.opus", "%2e%2e20251219093017"};
    const std::vector<std::string> undated = {"CON.opus",   "a..b.opus",    "x.opus.",
                                              "~$tmp.opus", "a;b=c,d.opus", "%2e%2e"};
    std::vector<std::pair<std::string, std::string>> files = alike;
    for (const auto& n : dated) files.emplace_back("RECORD", n);
    for (const auto& n : undated) files.emplace_back("RECORD", n);
    const std::string base = "/shell/recorders/" + id;
    const auto same = tone_wav(1, 0.05);
    for (std::size_t i = 0; i < files.size(); ++i) {
        const auto& [dir, name] = files[i];
        const auto made = shell.control("POST", base + "/recordings?dir=" + dir + "&name=" + query_value(name),
                                        i < alike.size() ? same : tone_wav(1, 0.03 + 0.002 * static_cast<double>(i)));
        ASSERT_EQ(made.status, 201) << name << " " << made.body.dump();
    }
    // A file whose name no command can carry: the recorder lists it, velto cannot ask for it.
    const std::string unaskable = "LPT\u00b9.opus";
    ASSERT_EQ(
        shell.control("POST", base + "/recordings?dir=RECORD&name=" + query_value(unaskable), tone_wav(1, 0.07)).status,
        201);
    ASSERT_EQ(recorder_file_count(sim / id), files.size() + 1);
    EXPECT_EQ(shell.invoke("home", "velto_import_set_automatic", {{"on", true}}).body, json({{"ok", true}}));

    ASSERT_TRUE(eventually([&] { return rows_in(folder, vi::RowState::Saved) == files.size(); }, 240s))
        << (std::filesystem::exists(folder / vi::kRowsFile) ? read_text(folder / vi::kRowsFile) : "") << home.log();
    // Sixteen notes, one for each file.
    std::set<std::string> notes;
    for (const auto& r : import_rows_in(folder))
        if (r.recording_id) notes.insert(*r.recording_id);
    EXPECT_EQ(notes.size(), files.size());
    std::size_t with_audio = 0;
    for (const auto& item : service_get(service, "/v1/recordings?limit=100").value("items", json::array()))
        with_audio += item.value("hasAudio", false) ? 1 : 0;
    EXPECT_EQ(with_audio, files.size());

    // The look takes every file whose name holds a recording time; the six without one stay for good,
    // and are not asked about again.
    ASSERT_TRUE(eventually(
        [&] {
            return home.log_has(
                "velto import: a look at the velto: 16 waiting, 10 asked to leave, 10 taken, 0 gone, 0 kept, 6 never "
                "leave");
        },
        90s))
        << home.log();
    std::set<std::string> left;
    std::error_code ec;
    for (const auto& e : std::filesystem::recursive_directory_iterator(sim / id / "files", ec))
        if (e.is_regular_file()) left.insert(e.path().filename().string());
    auto stayed = std::set<std::string>(undated.begin(), undated.end());
    stayed.insert(unaskable);
    EXPECT_EQ(left, stayed);

    // The home page's rows say why those stay.
    const auto view = shell.invoke("home", "velto_import_rows", {{"workspace", nullptr}});
    ASSERT_EQ(view.status, 200) << view.body.dump();
    std::map<std::string, json> stays;
    for (const auto& row : view.body["ok"].value("rows", json::array()))
        stays[row.value("id", "")] = row.value("stays", json());
    ASSERT_EQ(stays.size(), files.size() + 1) << view.body.dump();
    EXPECT_EQ(stays[vi::row_id(dev_service::kPersonId, id, "RECORD", unaskable)], json("nameNotAskable"));
    for (const auto& [dir, name] : files) {
        const bool kept = std::find(undated.begin(), undated.end(), name) != undated.end();
        EXPECT_EQ(stays[vi::row_id(dev_service::kPersonId, id, dir, name)], kept ? json("noRecordingTime") : json())
            << dir << "/" << name;
    }
    EXPECT_EQ(shell.control("POST", "/shell/tray/menu/quit").status, 200);
    EXPECT_EQ(velto.wait(), 0);
}

}  // namespace
}  // namespace recorder_removal_test
}  // namespace velto::test
