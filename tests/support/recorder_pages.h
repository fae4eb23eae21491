// What a person does with a recorder on the Your velto page of a running velto, for the
// end-to-end tests: the layer opened from the web application's settings, a simulated recorder
// placed beside the PC, and a new recorder set up and linked through the page's commands.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/sealed_audio/sealed_audio.h"
#include "core/velto_import/files.h"
#include "core/velto_import/records.h"
#include "dev_service/dev_service.h"
#include "tests/support/dev_service_sign_in.h"
#include "tests/support/dev_shell_client.h"
#include "tests/support/eventually.h"
#include "tests/support/temp_dir.h"
#include "tests/support/velto_home.h"

namespace velto::test {

// The Your velto layer opened from the web application's settings, as Ann does.
inline bool open_your_velto(dev_service::DevService& service, DevShellClient& shell) {
    if (!eventually([&] {
            return shell.control("GET", "/shell/window/velto/webview")
                .body.value("url", "")
                .starts_with(service.web_base_url());
        }))
        return false;
    const nlohmann::json from_web = {{"origin", service.web_base_url()}, {"args", nlohmann::json::object()}};
    if (shell.control("POST", "/shell/window/velto/invoke/open_your_velto_from_settings", from_web.dump()).status !=
        200)
        return false;
    return eventually([&] { return has_window(shell, "your-velto"); }) &&
           shell.invoke("your-velto", "velto_view", nlohmann::json::object()).body ==
               nlohmann::json({{"ok", {{"shown", true}}}});
}

// A simulated recorder placed beside the PC; its ID, or empty when the dev shell refused it.
inline std::string place_recorder(DevShellClient& shell, std::string_view name = "Desk") {
    const auto placed = shell.control("POST", "/shell/recorders", nlohmann::json({{"name", name}}).dump());
    if (placed.status != 201 || !placed.body.contains("id") || !placed.body["id"].is_string()) return "";
    return placed.body["id"].get<std::string>();
}

// A new recorder set up and linked from the open page: a scan, the pick, and the typed confirm
// with the ID ending the pick asked for. The confirm's answer, or the pick's when it asked for none.
inline nlohmann::json set_up_from_page(DevShellClient& shell, const std::string& id) {
    if (shell.invoke("your-velto", "velto_scan", nlohmann::json::object()).status != 200)
        return {{"error", "the scan did not run"}};
    const auto picked = shell.invoke("your-velto", "velto_flow_pick", {{"address", id}}).body;
    if (!picked.contains("ok") || picked["ok"].value("screen", "") != "confirm") return picked;
    const std::string word = picked["ok"]["confirm"].value("word", "");
    return shell.invoke("your-velto", "velto_flow_confirm", {{"address", id}, {"typed", word}}).body;
}

// Whether a page command's answer is the flow's view of this screen.
inline bool on_screen(const nlohmann::json& answer, std::string_view screen) {
    return answer.contains("ok") && answer["ok"].is_object() && answer["ok"].value("screen", "") == screen;
}

// The placed recorder set up and linked from the Your velto page, opened first: the flow ends
// connected.
inline ::testing::AssertionResult linked_from_page(dev_service::DevService& service, VeltoHome& home,
                                                   DevShellClient& shell, const std::string& id) {
    if (!open_your_velto(service, shell)) return ::testing::AssertionFailure() << "no Your velto page\n" << home.log();
    const auto confirmed = set_up_from_page(shell, id);
    if (!on_screen(confirmed, "connected")) return ::testing::AssertionFailure() << confirmed.dump() << home.log();
    return ::testing::AssertionSuccess();
}

// A recorder placed beside the PC (its id in `id`), set up and linked from the Your velto page,
// with remove once saved answered on.
inline ::testing::AssertionResult linked_removing_once_saved(dev_service::DevService& service, VeltoHome& home,
                                                             DevShellClient& shell, std::string& id) {
    id = place_recorder(shell);
    if (id.empty()) return ::testing::AssertionFailure() << "no recorder placed\n" << home.log();
    if (auto linked = linked_from_page(service, home, shell, id); !linked) return linked;
    const auto on =
        shell.invoke("home", "velto_import_set_remove_once_saved", {{"on", true}, {"confirmed", true}}).body;
    if (on != nlohmann::json({{"ok", true}}))
        return ::testing::AssertionFailure() << "remove once saved: " << on.dump() << "\n" << home.log();
    return ::testing::AssertionSuccess();
}

// One of Ann's PCs beside the development service and the simulated recorders all her PCs share,
// named as Windows names it, with the recorder test page on.
inline void one_of_anns_pcs(VeltoHome& home, dev_service::DevService& service, const TempDir& sim,
                            const std::string& pc_name) {
    on_dev_service(home, service);
    home.env["VELTO_SIM_RECORDERS"] = sim.path().string();
    home.env["COMPUTERNAME"] = pc_name;
    home.env["VELTO_RECORDER_TEST"] = "1";
    home.env["VELTO_TEST_API_BASE_URL"] = service.base_url();
    home.env["VELTO_TEST_DEV_USER"] = dev_service::kPersonEmail;
    // The developer identity is the person at the service only with its own token.
    home.env["VELTO_TEST_DEV_SESSION"] = service.own_token();
}

// The development service's own page (its register of recorders among it).
inline std::string service_page(dev_service::DevService& service) {
    httplib::Client http(service.base_url());
    const auto page = http.Get("/?token=" + service.own_token());
    return page ? page->body : std::string();
}

// Whether the development service's own page comes to show `text` within `limit`.
inline bool service_page_shows(dev_service::DevService& service, std::string_view text,
                               std::chrono::milliseconds limit) {
    return eventually([&] { return service_page(service).find(text) != std::string::npos; }, limit);
}

// The import's rows kept in an account's import folder; none while the file is missing or does not
// read.
inline std::vector<core::velto_import::Row> import_rows_in(const std::filesystem::path& folder) {
    const auto path = folder / core::velto_import::kRowsFile;
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return {};
    std::ifstream in(path, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto rows = core::velto_import::parse_rows(text);
    return rows ? *rows : std::vector<core::velto_import::Row>{};
}

// How many of those rows are in `state`.
inline std::size_t rows_in(const std::filesystem::path& folder, core::velto_import::RowState state) {
    std::size_t n = 0;
    for (const auto& r : import_rows_in(folder)) n += r.state == state;
    return n;
}

// How many recordings a simulated recorder's folder holds.
inline std::size_t recorder_file_count(const std::filesystem::path& recorder) {
    std::size_t n = 0;
    std::error_code ec;
    for (const auto& e : std::filesystem::recursive_directory_iterator(recorder / "files", ec))
        n += e.is_regular_file() ? 1 : 0;
    return n;
}

// A tone of `seconds` as 16 kHz mono 16-bit PCM WAV.
inline std::string tone_wav(int seconds, double pitch) {
    std::string pcm;
    for (int i = 0; i < 16000 * seconds; ++i) {
        const auto v = static_cast<std::int16_t>(6000 * std::sin(i * pitch));
        pcm.push_back(static_cast<char>(v & 0xFF));
        pcm.push_back(static_cast<char>((v >> 8) & 0xFF));
    }
    return core::sealed_audio::wav_header(pcm.size()) + pcm;
}

// The recorder's key given from `from` to `to` through their recorder test pages, and the list of
// recorders on `to` naming it as `from`'s does (that PC used it before).
inline ::testing::AssertionResult give_key_by_test_pages(DevShellClient& from, VeltoHome& from_home, DevShellClient& to,
                                                         VeltoHome& to_home, const std::string& id) {
    using nlohmann::json;
    if (from.control("POST", "/shell/tray/menu/recorder-test").status != 200 ||
        to.control("POST", "/shell/tray/menu/recorder-test").status != 200)
        return ::testing::AssertionFailure() << "the recorder test pages did not open";
    if (!eventually([&] { return has_window(from, "recorder-test") && has_window(to, "recorder-test"); }))
        return ::testing::AssertionFailure() << "no recorder test windows";
    const auto started = to.invoke("recorder-test", "recorder_test_key_start", json::object()).body;
    if (!started.contains("ok") || !started["ok"].contains("code"))
        return ::testing::AssertionFailure() << started.dump() << to_home.log();
    auto waited = std::async(std::launch::async,
                             [&] { return to.invoke("recorder-test", "recorder_test_key_wait", json::object()).body; });
    const auto read = from.invoke("recorder-test", "recorder_test_give_read", {{"code", started["ok"]["code"]}}).body;
    if (!read.contains("ok") || read["ok"].value("offer", json()) != json::array({id}))
        return ::testing::AssertionFailure() << read.dump() << from_home.log();
    const auto sent =
        from.invoke("recorder-test", "recorder_test_give_send", {{"chosen", json::array({id})}, {"confirmed", true}})
            .body;
    if (!sent.contains("ok") || !sent["ok"].contains("digits"))
        return ::testing::AssertionFailure() << sent.dump() << from_home.log();
    const auto came = waited.get();
    if (!came.contains("ok") || !came["ok"].contains("mac12s"))
        return ::testing::AssertionFailure() << came.dump() << to_home.log();
    const auto filed = to.invoke("recorder-test", "recorder_test_key_confirm", {{"digits", sent["ok"]["digits"]}}).body;
    if (filed.dump().find("filed: " + id) == std::string::npos)
        return ::testing::AssertionFailure() << filed.dump() << to_home.log();
    const auto list_text = [](const std::filesystem::path& path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    std::string added;
    for (std::istringstream lines(list_text(from_home.data() / "velto-connect.txt")); std::getline(lines, added);)
        if (added.starts_with("added ") && added.ends_with(id)) break;
    if (!added.starts_with("added "))
        return ::testing::AssertionFailure() << list_text(from_home.data() / "velto-connect.txt");
    write_text(to_home.data() / "velto-connect.txt", added + "\n");
    return ::testing::AssertionSuccess();
}

}  // namespace velto::test
