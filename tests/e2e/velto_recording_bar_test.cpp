// The recording bar on the real velto, the import on: Ann links a fresh simulated recorder through
// the Your velto page; a short press of its button shows the bar in the indicator, the tray's Start
// recording is disabled and a meeting does not start over it; pause, resume and end pressed from the
// indicator reach the recorder (its take files stop, a second one grows, then it stops too) and the
// two takes become one take group in Ann's take-groups.json. A press from the home window is
// refused. With uploads on, such a recording ends as one note of the development service.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include <httplib.h>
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

namespace velto::test::velto_recording_bar_test {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;
namespace vi = core::velto_import;

json indicator_window(DevShellClient& shell) {
    for (const auto& w : shell.windows())
        if (w["label"] == "indicator") return w;
    return nullptr;
}

// The last "phase" the indicator's page was sent; an empty object before the first.
json last_phase(DevShellClient& shell) {
    const auto phases = shell.event_payloads("indicator", "phase");
    return phases.empty() ? json::object() : phases.back();
}

std::uintmax_t size_of(const fs::path& file) {
    std::error_code ec;
    const auto n = fs::file_size(file, ec);
    return ec ? 0 : n;
}

// The name of the recorder's n-th button take (0 first) in its folder, as the recorder names them by
// its clock (RECORD/REC_<stamp>.opus, so their names sort as they were made); empty before it exists.
std::string take_name(const fs::path& takes, std::size_t n) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(takes, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return n < names.size() ? names[n] : std::string();
}

// The take-groups.json files below the data folder.
std::vector<fs::path> take_group_files(const fs::path& root) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; it != end; it.increment(ec))
        if (it->path().filename() == "take-groups.json") out.push_back(it->path());
    return out;
}

std::string read_all(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool start_recording_enabled(DevShellClient& shell) {
    const auto menu = shell.control("GET", "/shell/tray").body["menu"];
    std::function<std::optional<bool>(const json&)> find = [&](const json& items) -> std::optional<bool> {
        for (const auto& item : items) {
            if (item.value("id", "") == "meeting-start") return item.value("enabled", true);
            if (item.contains("items"))
                if (auto inner = find(item["items"])) return inner;
        }
        return std::nullopt;
    };
    return find(menu).value_or(false);
}

// Ann with velto running and a fresh simulated recorder set up and linked through the Your velto
// page, the link's first look at its recording state done.
struct LinkedRecorder : ::testing::Test {
    dev_service::DevService service;
    VeltoHome home;
    fs::path recorders;
    std::optional<ChildProcess> velto;
    std::optional<DevShellClient> dev_shell;
    std::string id;

    void SetUp() override {
        on_dev_service(home, service);
        recorders = home.env.at("VELTO_SIM_RECORDERS");
        velto.emplace(velto_binary(), std::vector<std::string>{}, home.env);
        dev_shell.emplace(*velto);
        auto& sh = *dev_shell;
        ASSERT_TRUE(up_and_signed_in(service, home, sh));
        id = place_recorder(sh);
        ASSERT_FALSE(id.empty());
        EXPECT_TRUE(eventually([&] { return start_recording_enabled(sh); })) << sh.control("GET", "/shell/tray").body;
        ASSERT_TRUE(linked_from_page(service, home, sh, id));
        ASSERT_TRUE(eventually([&] { return home.log_has("Your velto: on the new link it is not recording"); }))
            << home.log();
    }

    // The recorder's own button starts a take; the bar shows it.
    void press_the_button() {
        auto& sh = *dev_shell;
        ASSERT_EQ(sh.control("POST", "/shell/recorders/" + id + "/button", R"({"press":"short"})").status, 200);
        ASSERT_TRUE(eventually([&] {
            const auto w = indicator_window(sh);
            return !w.is_null() && w["visible"].get<bool>() && last_phase(sh).value("phase", "") == "velto";
        })) << sh.windows().dump()
            << home.log();
    }

    void quit() {
        EXPECT_EQ(dev_shell->control("POST", "/shell/tray/menu/quit").status, 200);
        EXPECT_EQ(velto->wait(), 0);
    }
};

TEST_F(LinkedRecorder, AButtonTakeShowsTheBarAndItsPressesReachTheRecorder) {
    auto& shell = *dev_shell;
    // Nothing shows yet: a press has nothing to do.
    EXPECT_EQ(shell.invoke("indicator", "velto_record_pause", json::object()).body, json({{"ok", nullptr}}));

    // The recorder's own button starts a take: the bar shows it in the recorder's colour.
    ASSERT_NO_FATAL_FAILURE(press_the_button());
    EXPECT_TRUE(home.log_has("Your velto: its recording shows in the recording bar")) << home.log();
    EXPECT_TRUE(last_phase(shell)["colour"].is_string()) << last_phase(shell).dump();
    EXPECT_TRUE(home.log_has("Your velto: recording started")) << home.log();
    EXPECT_TRUE(eventually([&] { return !start_recording_enabled(shell); }))
        << shell.control("GET", "/shell/tray").body;
    const auto meeting = shell.invoke("home", "start_meeting", json::object()).body;
    EXPECT_TRUE(meeting.contains("error")) << meeting.dump();

    const fs::path takes = recorders / id / "files" / "RECORD";
    ASSERT_TRUE(eventually([&] { return size_of(takes / take_name(takes, 0)) > 0; })) << home.log();
    // The bar's time runs.
    ASSERT_TRUE(eventually([&] { return last_phase(shell).value("seconds", 0) >= 1; }, std::chrono::seconds(10)))
        << last_phase(shell).dump();

    // Only the indicator may press.
    EXPECT_TRUE(shell.invoke("home", "velto_record_pause", json::object()).body.contains("error"));

    // Pause: the recorder stops its take; the bar shows it paused.
    EXPECT_EQ(shell.invoke("indicator", "velto_record_pause", json::object()).body, json({{"ok", nullptr}}))
        << home.log();
    EXPECT_EQ(last_phase(shell).value("phase", ""), "veltoPaused") << last_phase(shell).dump();
    const auto paused_size = size_of(takes / take_name(takes, 0));
    EXPECT_TRUE(eventually([&] { return home.log_has("Your velto: recording ended"); })) << home.log();
    EXPECT_FALSE(start_recording_enabled(shell));

    // Resume: a second take grows; the first stays as it was.
    EXPECT_EQ(shell.invoke("indicator", "velto_record_resume", json::object()).body, json({{"ok", nullptr}}))
        << home.log();
    EXPECT_TRUE(eventually([&] { return last_phase(shell).value("phase", "") == "velto"; }));
    ASSERT_TRUE(eventually([&] { return size_of(takes / take_name(takes, 1)) > 0; })) << home.log();
    EXPECT_EQ(size_of(takes / take_name(takes, 0)), paused_size);

    // End: the take stops, the bar goes and the two takes are one group.
    EXPECT_EQ(shell.invoke("indicator", "velto_record_end", json::object()).body, json({{"ok", nullptr}}))
        << home.log();
    EXPECT_TRUE(home.log_has("velto import: a recording of 2 takes will be one note")) << home.log();
    const auto groups = take_group_files(home.root());
    ASSERT_EQ(groups.size(), 1u) << home.log();
    const auto text = json::parse(read_all(groups[0]));
    ASSERT_EQ(text.size(), 1u) << text.dump();
    EXPECT_EQ(text[0]["names"], json({take_name(takes, 0), take_name(takes, 1)})) << text.dump();
    const auto ended_size = size_of(takes / take_name(takes, 1));
    EXPECT_TRUE(eventually([&] { return start_recording_enabled(shell); })) << shell.control("GET", "/shell/tray").body;
    EXPECT_NE(last_phase(shell).value("phase", ""), "velto");
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(size_of(takes / take_name(takes, 1)), ended_size);
    const auto listed = shell.control("GET", "/shell/recorders").body["recorders"];
    for (const auto& r : listed) {
        if (r["id"] == id) {
            EXPECT_TRUE(r["take"].is_null()) << r.dump();
        }
    }

    quit();
}

TEST_F(LinkedRecorder, APausedAndResumedRecordingBecomesOneNote) {
    auto& shell = *dev_shell;
    ASSERT_NO_FATAL_FAILURE(press_the_button());
    const fs::path takes = recorders / id / "files" / "RECORD";
    ASSERT_TRUE(eventually([&] { return size_of(takes / take_name(takes, 0)) > 0; })) << home.log();
    EXPECT_EQ(shell.invoke("indicator", "velto_record_pause", json::object()).body, json({{"ok", nullptr}}))
        << home.log();
    EXPECT_EQ(shell.invoke("indicator", "velto_record_resume", json::object()).body, json({{"ok", nullptr}}))
        << home.log();
    ASSERT_TRUE(eventually([&] { return size_of(takes / take_name(takes, 1)) > 0; })) << home.log();
    EXPECT_EQ(shell.invoke("indicator", "velto_record_end", json::object()).body, json({{"ok", nullptr}}))
        << home.log();

    // Both takes are copied and go up together: each row ends saved.
    const auto folder = vi::import_folder(home.data(), dev_service::kPersonId);
    ASSERT_TRUE(eventually(
        [&] {
            const auto rows = import_rows_in(folder);
            return rows.size() == 2 && std::all_of(rows.begin(), rows.end(),
                                                   [](const vi::Row& r) { return r.state == vi::RowState::Saved; });
        },
        std::chrono::seconds(90)))
        << (fs::exists(folder / vi::kRowsFile) ? read_all(folder / vi::kRowsFile) : "") << home.log();

    // The service holds one recording of the two takes, imported over Bluetooth.
    const auto tokens = service.loopback().bearer_tokens_to("POST", "/v1/recordings");
    ASSERT_FALSE(tokens.empty());
    httplib::Client client(service.base_url());
    const httplib::Headers auth{{"Authorization", "Bearer " + tokens.back()}};
    const auto listed = client.Get("/v1/recordings", auth);
    ASSERT_TRUE(listed && listed->status == 200);
    const auto items = json::parse(listed->body)["items"];
    std::vector<json> imported;
    for (const auto& item : items) {
        if (!item.value("hasAudio", false)) continue;
        const auto detail = client.Get("/v1/recordings/" + item["id"].get<std::string>(), auth);
        ASSERT_TRUE(detail && detail->status == 200);
        imported.push_back(json::parse(detail->body));
    }
    ASSERT_EQ(imported.size(), 1u) << listed->body;
    EXPECT_EQ(imported[0]["importChannel"], "recorder_ble") << imported[0].dump();
    EXPECT_EQ(imported[0]["sourceDeviceFileIds"],
              json({"RECORD/" + take_name(takes, 0), "RECORD/" + take_name(takes, 1)}))
        << imported[0].dump();
    EXPECT_FALSE(imported[0]["audio"].is_null()) << imported[0].dump();
    quit();
}

}  // namespace
}  // namespace velto::test::velto_recording_bar_test
