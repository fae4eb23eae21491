#pragma once
// What the recorder import's end-to-end tests read and do on the real velto: the recorder files in
// the account's notes, the names in a folder, and a recording made with the recorder's button and
// paused once.
#include <gtest/gtest.h>

#include <httplib.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "dev_service/dev_service.h"
#include "tests/support/dev_shell_client.h"
#include "tests/support/eventually.h"
#include "tests/support/velto_home.h"

namespace velto::test {

// How many times each recorder file is among the files of a note with audio.
inline std::map<std::string, int> files_in_notes(dev_service::DevService& service) {
    const auto tokens = service.loopback().bearer_tokens_to("POST", "/v1/recordings");
    if (tokens.empty()) return {};
    httplib::Client client(service.base_url());
    const httplib::Headers auth{{"Authorization", "Bearer " + tokens.back()}};
    std::map<std::string, int> files;
    const auto listed = client.Get("/v1/recordings?limit=100", auth);
    if (!listed || listed->status != 200) return {};
    for (const auto& item : nlohmann::json::parse(listed->body).value("items", nlohmann::json::array())) {
        if (!item.value("hasAudio", false)) continue;
        const auto detail = client.Get("/v1/recordings/" + item["id"].get<std::string>(), auth);
        if (!detail || detail->status != 200) return {};
        const auto ids = nlohmann::json::parse(detail->body).value("sourceDeviceFileIds", nlohmann::json::array());
        if (ids.empty()) ++files["(a note of no recorder file)"];
        for (const auto& f : ids) ++files[f.get<std::string>()];
    }
    return files;
}

inline std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The last "phase" the indicator's page was sent; an empty object before the first.
inline nlohmann::json last_phase(DevShellClient& shell) {
    const auto phases = shell.event_payloads("indicator", "phase");
    return phases.empty() ? nlohmann::json::object() : phases.back();
}

// A recording made with the recorder's button, paused once and ended from the indicator: two takes
// that are to become one note (the nth such recording of the run).
inline ::testing::AssertionResult paused_recording(DevShellClient& shell, VeltoHome& home, const std::string& id,
                                                   const std::filesystem::path& card, std::size_t nth) {
    if (!eventually([&] { return home.log_has("Your velto: on the new link it is not recording"); }))
        return ::testing::AssertionFailure() << "the link never looked at the recording state\n" << home.log();
    // The recording before it has ended on the recorder too: the tray no longer shows it.
    const auto plain = [&] {
        const auto log = home.log();
        std::size_t n = 0;
        const std::string line = "tray: the icon is plain";
        for (auto at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
        return n;
    };
    if (!eventually([&] { return plain() + 1 >= nth; }))
        return ::testing::AssertionFailure() << "the recording before did not end\n" << home.log();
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
        if (shell.invoke("indicator", press, nlohmann::json::object()).body != nlohmann::json({{"ok", nullptr}}))
            return ::testing::AssertionFailure() << press << " did not take\n" << home.log();
    if (!eventually([&] { return names_in(card).size() == before + 2; }))
        return ::testing::AssertionFailure() << "no second take\n" << home.log();
    if (shell.invoke("indicator", "velto_record_end", nlohmann::json::object()).body !=
        nlohmann::json({{"ok", nullptr}}))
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

}  // namespace velto::test
