#pragma once
// The ground of an end-to-end test with the real velto: a loopback fake of the service that
// answers who Ann is, that her processing consent is active and, as the cloud engine, one fixed
// transcript. A run against a server of its own keeps no session, so Ann signs in at each start the
// way a person does: velto begins the browser sign-in, the test plays the browser (the login page
// sends it back to velto's return link) and hands the link over by a second start. Also what the
// tests do on the simulated desktop of the run: speak a sentence into the microphone (made with
// espeak-ng), press and release keys, look at the applications, read the run's log and quit.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/dev_shell_client.h"
#include "tests/support/fake_http_service.h"
#include "tests/support/temp_dir.h"
#include "tests/support/velto_home.h"

namespace velto::test {

class SignedInRun : public ::testing::Test {
protected:
    static constexpr const char* kAnn = "7c9e6679-7425-40de-944b-e07fc1f90ae7";

    // The service listens on the port when it is free (0: a free one; see VeltoHome::serve_sign_in).
    explicit SignedInRun(const std::string& transcript, int port = 0);

    // The settings velto finds at its start.
    void settings(const nlohmann::json& settings);
    // Signs Ann in through the browser sign-in that the started velto (of this program) began, and
    // waits until the home window's status says she is. True when she is.
    bool sign_in(DevShellClient& shell, const std::string& program = velto_binary());
    // Waits for the home window, signs Ann in and brings the editor (notepad.exe) to the front; a
    // fatal failure when one of them does not come.
    void ready(DevShellClient& shell, const std::string& program = velto_binary());

    // A run against another server keeps its data, and its log, in that server's own folder.
    std::filesystem::path data() const { return home.data(); }
    std::string log() const { return home.log(); }
    bool log_has(const std::string& text) const { return home.log_has(text); }
    std::size_t count_in_log(const std::string& text) const;

    // The sentence, spoken, into the simulated microphone; its length in seconds.
    double say(DevShellClient& shell, const std::string& sentence);
    void key(DevShellClient& shell, std::uint16_t vk, bool down);
    // Holds Ctrl + Win (the shortcut of the tests' settings) while the sentence plays into the
    // microphone, then lets go; `meanwhile` runs during the take, before the keys go up.
    void dictate(
        DevShellClient& shell, const std::string& sentence, const std::function<void()>& meanwhile = [] {});
    nlohmann::json desktop(DevShellClient& shell);
    // The window and field of the application with this executable.
    nlohmann::json app(DevShellClient& shell, const std::string& exe);
    // On a real desktop (the program under test's, program_under_test.h) an application that is
    // not there yet is started first, and ends with the test.
    void bring_to_front(DevShellClient& shell, const std::string& exe);
    // A command invoked from the home window: its answer (null when it failed, with a failure).
    nlohmann::json command(DevShellClient& shell, const std::string& name,
                           const nlohmann::json& args = nlohmann::json::object());
    void quit(DevShellClient& shell, ChildProcess& velto);
    // The ids of the person's failed takes kept on this PC, as the status command lists them.
    std::vector<std::string> failed_ids(DevShellClient& shell);
    // The dev shell's record of the web window with this label.
    nlohmann::json webview(DevShellClient& shell, const std::string& label);
    // Waits until that web window shows the address; its record then (a failure when it does not).
    nlohmann::json arrives(DevShellClient& shell, const std::string& label, const std::string& url);

    TempDir dir;
    VeltoHome home;
    FakeHttpService& service;
    // How many sign-ins were handed over in this test.
    int sign_ins = 0;
    // The applications started on the program under test's desktop.
    std::vector<std::unique_ptr<ChildProcess>> started_apps;
};

}  // namespace velto::test
