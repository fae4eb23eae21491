// velto updating itself, in the test build of velto against a loopback https feed signed with a key
// made for the test; the installer is a script that writes a marker with its arguments.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <set>

#include "tests/support/child_process.h"
#include "tests/support/dev_shell_client.h"
#include "tests/support/fake_http_service.h"
#include "tests/support/minisign_key.h"
#include "tests/support/signed_in_run.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_tls.h"
#include "tests/support/velto_home.h"

namespace velto::test::app_update_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using json = nlohmann::json;

const std::string kTestApp = std::string(VELTO_BINARY_DIR) + "/tests/velto_test_app";

std::string for_version(std::string_view version) { return fmt::format("timestamp:1 version:{}", version); }

class AppUpdate : public ::testing::Test {
protected:
    AppUpdate() {
        fs::create_directories(temp);
        home.serve_sign_in();
        home.env["TMPDIR"] = temp.string();
        home.env["VELTO_TEST_UPDATE_FEED"] = feed.base_url() + "/windows/latest.json";
        home.env["VELTO_TEST_UPDATE_KEY"] = key.public_key();
        home.env["VELTO_TEST_UPDATE_AUTHORITY"] = shared_authority().ca_pem_path();
    }

    // The installer: a script that writes its arguments, one a line, to the marker.
    std::string installer() const {
        return "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + marker.string() + ".tmp' && mv '" + marker.string() +
               ".tmp' '" + marker.string() + "'\n";
    }
    void offer(std::string_view version, const std::string& signature, const std::string& served,
               const std::string& url = "/bin/velto-installer.exe") {
        feed.on("GET", "/windows/latest.json",
                ScriptedResponse{
                    200, fmt::format(R"({{"version":"{}","url":"{}","signature":"{}"}})", version, url, signature)});
        feed.on("GET", "/bin/velto-installer.exe", ScriptedResponse{200, served, "application/octet-stream"});
    }
    void offer_signed(std::string_view version) {
        offer(version, key.sign(installer(), false, for_version(version)), installer());
    }
    std::set<std::string> temp_entries() const {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(temp)) names.insert(e.path().filename().string());
        return names;
    }
    std::size_t count(const std::string& text) const {
        const auto l = home.log();
        std::size_t n = 0;
        for (auto p = l.find(text); p != std::string::npos; p = l.find(text, p + 1)) ++n;
        return n;
    }
    // How many notifications with this text velto has shown.
    std::size_t notices(DevShellClient& shell, const std::string& text) const {
        std::size_t n = 0;
        const auto opened = shell.control("GET", "/shell/opened").body;
        for (const auto& shown : opened["notifications"]) n += shown.value("body", "") == text;
        return n;
    }
    void tray(DevShellClient& shell, const std::string& item) {
        ASSERT_EQ(shell.control("POST", "/shell/tray/menu/" + item).status, 200) << item;
    }

    TempDir dir{"velto-app-update"};
    fs::path temp = dir.path() / "tmp";
    fs::path marker = dir.path() / "installer-ran";
    VeltoHome home;
    MinisignKey key;
    MinisignKey other_key;
    FakeHttpService feed{shared_authority().server_files()};
};

TEST_F(AppUpdate, ASignedNewerVersionIsFetchedInstalledAndCheckedAtTheNextStart) {
    offer_signed("1.0.5");
    ChildProcess velto(kTestApp, {}, home.env);
    DevShellClient shell(velto);
    ASSERT_TRUE(shell.ok());
    ASSERT_TRUE(eventually([&] { return shell.window_address("home").has_value(); }));
    tray(shell, "check-updates");
    ASSERT_TRUE(eventually([&] { return home.log_has("app update: version 1.0.5 downloaded and checked, ready"); }))
        << home.log();
    EXPECT_TRUE(eventually([&] { return notices(shell, "Update ready") == 1; })) << home.log();

    tray(shell, "update");
    EXPECT_EQ(velto.wait(30s), 0) << home.log();
    ASSERT_TRUE(eventually([&] { return fs::exists(marker); }));
    EXPECT_EQ(read_text(marker), "--update\n--relaunch\n");
    EXPECT_EQ(read_text(home.data() / "update-pending.txt"), "1.0.4\n1.0.5\n");
    EXPECT_TRUE(home.log_has("notice update.installing")) << home.log();
    // The installer ran from its own folder in the temp folder, which the next start tidies.
    std::size_t installer_folders = 0;
    for (const auto& name : temp_entries()) installer_folders += name.starts_with("velto-1.0.5-updater-");
    EXPECT_EQ(installer_folders, 1u);

    // The next start still runs 1.0.4: the install did not go through, and the update is offered again.
    ChildProcess again(kTestApp, {}, home.env);
    DevShellClient shell2(again);
    ASSERT_TRUE(shell2.ok());
    ASSERT_TRUE(eventually([&] { return home.log_has("update: the last install did not go through; offered again"); }));
    EXPECT_FALSE(fs::exists(home.data() / "update-pending.txt"));
    ASSERT_TRUE(
        eventually([&] { return home.log_has("update: 1 old installer folder(s) removed from the temp folder"); }));
    const auto found = [&] { return home.log_count("update check: version 1.0.5 is available"); };
    const auto found_before = found();
    tray(shell2, "check-updates");
    ASSERT_TRUE(eventually([&] { return found() > found_before; })) << home.log();
    // Quitting with the download ready and no meeting installs it, without starting velto again.
    ASSERT_TRUE(eventually([&] { return count("app update: version 1.0.5 downloaded and checked, ready") == 2; }))
        << home.log();
    fs::remove(marker);
    tray(shell2, "quit");
    EXPECT_EQ(again.wait(30s), 0) << home.log();
    ASSERT_TRUE(eventually([&] { return fs::exists(marker); }));
    EXPECT_EQ(read_text(marker), "--update\n");
    EXPECT_EQ(read_text(home.data() / "update-pending.txt"), "1.0.4\n1.0.5\n");
}

// Ann, signed in, restarts into the ready update from the web app's home.
class WebAppUpdate : public SignedInRun {
protected:
    WebAppUpdate() : SignedInRun("unused") {
        fs::create_directories(temp);
        home.env["TMPDIR"] = temp.string();
        home.env["VELTO_LOCAL_SCREENS"] = "1";
        home.env["VELTO_TEST_UPDATE_FEED"] = feed.base_url() + "/windows/latest.json";
        home.env["VELTO_TEST_UPDATE_KEY"] = key.public_key();
        home.env["VELTO_TEST_UPDATE_AUTHORITY"] = shared_authority().ca_pem_path();
        const std::string installer = "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + marker.string() + "'\n";
        feed.on("GET", "/windows/latest.json",
                ScriptedResponse{
                    200, fmt::format(R"({{"version":"1.0.5","url":"/bin/velto-installer.exe","signature":"{}"}})",
                                     key.sign(installer, false, for_version("1.0.5")))});
        feed.on("GET", "/bin/velto-installer.exe", ScriptedResponse{200, installer, "application/octet-stream"});
    }
    json home_page(DevShellClient& shell, const std::string& name) {
        const json sent{{"origin", kOrigin}, {"args", json::object()}};
        return shell.control("POST", "/shell/window/velto-local/invoke/" + name, sent.dump()).body;
    }

    static constexpr const char* kOrigin = "http://velto.localhost";
    fs::path temp = dir.path() / "tmp";
    fs::path marker = dir.path() / "installer-ran";
    MinisignKey key;
    FakeHttpService feed{shared_authority().server_files()};
};

TEST_F(WebAppUpdate, TheHomesRestartInstallsTheReadyDownload) {
    ChildProcess velto(kTestApp, {}, home.env);
    DevShellClient shell(velto);
    ready(shell, kTestApp);
    command(shell, "open_web", {{"path", "/"}});
    SignedInRun::arrives(shell, "velto-local", std::string(kOrigin) + "/");
    ASSERT_EQ(shell.control("POST", "/shell/tray/menu/check-updates").status, 200);
    ASSERT_TRUE(eventually([&] { return log_has("app update: version 1.0.5 downloaded and checked, ready"); }))
        << log();
    const auto answer = home_page(shell, "update_state_from_home");
    EXPECT_EQ(answer["ok"], (json{{"state", "ready"}, {"version", "1.0.5"}})) << answer.dump();
    (void)home_page(shell, "restart_to_update_from_home");
    EXPECT_EQ(velto.wait(30s), 0) << log();
    ASSERT_TRUE(eventually([&] { return fs::exists(marker); }));
    EXPECT_EQ(read_text(marker), "--update\n--relaunch\n");
}

TEST_F(AppUpdate, NothingStartsUnlessTheInstallerIsSignedForANewerVersionOverHttps) {
    offer("1.0.4", "", "");
    ChildProcess velto(kTestApp, {}, home.env);
    DevShellClient shell(velto);
    ASSERT_TRUE(shell.ok());
    ASSERT_TRUE(eventually([&] { return shell.window_address("home").has_value(); }));
    const auto before = temp_entries();
    const std::string bytes = installer();
    struct Row {
        std::string name;
        std::function<void()> serve;
        std::string logged;
        std::string told = "Couldn't check for updates. Try again.";
    };
    const std::vector<Row> rows = {
        {"bytes changed after signing",
         [&] { offer("1.0.5", key.sign(bytes, false, for_version("1.0.5")), bytes + "echo changed\n"); },
         "does not match its signature"},
        {"no signature", [&] { offer("1.0.5", "", bytes); }, "app update: signature:"},
        {"another key's signature", [&] { offer("1.0.5", other_key.sign(bytes, false, for_version("1.0.5")), bytes); },
         "different key"},
        {"an older version validly signed", [&] { offer_signed("1.0.3"); }, "update check: up to date",
         "velto is up to date"},
        {"an older installer passed off as newer",
         [&] { offer("1.0.5", key.sign(bytes, false, for_version("1.0.3")), bytes); }, "not for version 1.0.5"},
        {"an installer over http",
         [&] {
             offer("1.0.5", key.sign(bytes, false, for_version("1.0.5")), bytes,
                   fmt::format("http://127.0.0.1:{}/bin/velto-installer.exe", feed.port()));
         },
         "not at an https address"},
        {"a feed that sends velto to http",
         [&] {
             feed.on("GET", "/windows/latest.json",
                     ScriptedResponse{302,
                                      "",
                                      "text/plain",
                                      {{"Location", fmt::format("http://127.0.0.1:{}/latest.json", feed.port())}}});
         },
         "redirected away from https"},
        {"a download cut off halfway",
         [&] { offer("1.0.5", key.sign(bytes, false, for_version("1.0.5")), bytes.substr(0, bytes.size() / 2)); },
         "does not match its signature"},
    };
    for (const auto& row : rows) {
        row.serve();
        const auto seen = count(row.logged);
        const auto told = notices(shell, row.told);
        tray(shell, "check-updates");
        ASSERT_TRUE(eventually([&] { return count(row.logged) > seen; })) << row.name << "\n" << home.log();
        // The person is told what the check found.
        EXPECT_TRUE(eventually([&] { return notices(shell, row.told) == told + 1; })) << row.name << "\n" << home.log();
        // Nothing is ready, so the tray offers no update, and nothing started.
        EXPECT_EQ(shell.control("POST", "/shell/tray/menu/update").status, 404) << row.name;
        EXPECT_FALSE(velto.wait(10ms).has_value()) << row.name;
        EXPECT_FALSE(fs::exists(marker)) << row.name;
        EXPECT_EQ(temp_entries(), before) << row.name;
        EXPECT_FALSE(fs::exists(home.data() / "update-pending.txt")) << row.name;
        EXPECT_EQ(notices(shell, "Update ready"), 0u) << row.name;
    }
    tray(shell, "quit");
    EXPECT_EQ(velto.wait(), 0);
}

}  // namespace
}  // namespace velto::test::app_update_test
