#pragma once
// The ground of an end-to-end test with the real velto: Ann signed in for a loopback fake of the
// service, which answers who she is, that her processing consent is active and, as the cloud
// engine, one fixed transcript; and what the tests do on the simulated desktop of the run: speak a
// sentence into the microphone (made with espeak-ng), press and release keys, look at the
// applications, read the run's log and quit.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/support/child_process.h"
#include "tests/support/dev_shell_client.h"
#include "tests/support/fake_http_service.h"
#include "tests/support/temp_dir.h"
#include "tests/support/velto_home.h"

namespace velto::test {

class SignedInRun : public ::testing::Test {
protected:
    static constexpr const char* kAnn = "7c9e6679-7425-40de-944b-e07fc1f90ae7";

    explicit SignedInRun(const std::string& transcript) {
        service.on(
            "GET", "/v1/me",
            ScriptedResponse::json(200, std::string(R"({"user":{"id":")") + kAnn + R"(","email":"ann@velto.test"}})"));
        service.on("GET", "/v1/me/processing-consent", ScriptedResponse::json(200, R"({"state":"active"})"));
        service.on("POST", "/v1/openai/transcribe-ad-hoc",
                   ScriptedResponse::json(200, nlohmann::json{{"text", transcript}}.dump()));
        home.env["VELTO_API_BASE_URL"] = service.base_url();
    }

    // Ann's settings and her kept session, before the run starts.
    void sign_in(const nlohmann::json& settings) {
        std::filesystem::create_directories(data());
        write_text(data() / "settings.json", settings.dump());
        ASSERT_TRUE(home.store_session_for(service.base_url(), std::string(R"({"token":"tok-ann","user":{"id":")") +
                                                                   kAnn + R"(","email":null,"name":null}})"));
    }
    // A run against another server keeps its data, and its log, in that server's own folder.
    std::filesystem::path data() const { return home.data_for(service.base_url()); }
    std::string log() const {
        std::error_code ec;
        return std::filesystem::exists(data() / "velto.log", ec) ? read_text(data() / "velto.log") : std::string();
    }
    bool log_has(const std::string& text) const { return log().find(text) != std::string::npos; }
    std::size_t count_in_log(const std::string& text) const {
        const std::string all = log();
        std::size_t n = 0;
        for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
        return n;
    }

    // The sentence, spoken, into the simulated microphone; its length in seconds.
    double say(DevShellClient& shell, const std::string& sentence) {
        const std::filesystem::path wav = dir.path() / "said.wav";
        EXPECT_EQ(run_to_end("/usr/bin/espeak-ng", {"-w", wav.string(), sentence}), 0);
        const auto reply = shell.control("POST", "/shell/microphone/wav", read_text(wav));
        EXPECT_EQ(reply.status, 200) << reply.body.dump();
        return reply.body.value("seconds", 0.0);
    }
    void key(DevShellClient& shell, std::uint16_t vk, bool down) {
        EXPECT_EQ(shell.control("POST", "/shell/desktop/key", nlohmann::json{{"vk", vk}, {"down", down}}.dump()).status,
                  200);
    }
    nlohmann::json desktop(DevShellClient& shell) { return shell.control("GET", "/shell/desktop").body; }
    // The window and field of the application with this executable.
    nlohmann::json app(DevShellClient& shell, const std::string& exe) {
        const nlohmann::json view = desktop(shell);  // the loop must not run over a part of a temporary
        for (const auto& a : view["apps"])
            if (a["exe"] == exe) return a;
        return nlohmann::json();
    }
    void bring_to_front(DevShellClient& shell, const std::string& exe) {
        EXPECT_EQ(
            shell.control("POST", "/shell/desktop/front", nlohmann::json{{"window", app(shell, exe)["window"]}}.dump())
                .status,
            200);
    }
    void quit(DevShellClient& shell, ChildProcess& velto) {
        EXPECT_EQ(shell.control("POST", "/shell/tray/menu/quit").status, 200);
        EXPECT_EQ(velto.wait(), 0);
    }

    TempDir dir;
    FakeHttpService service;
    VeltoHome home;
};

}  // namespace velto::test
