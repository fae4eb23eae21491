// The web windows reopen where the person left them, the program starts with the desktop sign-in,
// and windows are kept out of screen captures: all seen from outside the running velto.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "tests/support/child_process.h"
#include "tests/support/dev_shell_client.h"
#include "tests/support/temp_dir.h"
#include "tests/support/velto_home.h"

namespace velto::test::window_places_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
const std::string kVelto = velto_binary();

class WindowPlacesE2e : public ::testing::Test {
protected:
    // The first file of this name anywhere under the data folders.
    std::optional<fs::path> find(const std::string& name) const {
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(home_.data(), ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
            if (it->path().filename() == name) return it->path();
        return std::nullopt;
    }
    std::string text_of(const std::string& name) const {
        const auto path = find(name);
        return path ? read_text(*path) : std::string();
    }
    fs::path autostart_entry() const { return home_.root() / "config" / "autostart" / "velto.desktop"; }
    // A key of the settings file, null while there is none.
    json setting(const std::string& key) const {
        const auto text = text_of("settings.json");
        const auto settings = json::parse(text, nullptr, false);
        return settings.is_object() && settings.contains(key) ? settings[key] : json();
    }
    static json window(DevShellClient& shell, const std::string& label) {
        for (const auto& w : shell.windows())
            if (w.value("label", "") == label) return w;
        return nullptr;
    }
    static void quit(ChildProcess& velto, DevShellClient& shell) {
        EXPECT_EQ(shell.control("POST", "/shell/exit-request", R"({"code": 0})").status, 200);
        EXPECT_EQ(velto.wait(), 0);
    }

    // Nobody is signed in: a start begins the browser sign-in with the test's own service.
    void SetUp() override { home_.serve_sign_in(); }

    VeltoHome home_;
    std::map<std::string, std::string>& env_ = home_.env;
};

TEST_F(WindowPlacesE2e, AWebWindowReopensWhereThePersonLeftIt) {
    const json kept = {{"x", 300}, {"y", 50}, {"width", 1100}, {"height", 700}, {"maximized", false}};
    {
        ChildProcess velto(kVelto, {}, env_);
        DevShellClient shell(velto);
        ASSERT_TRUE(shell.ok());
        ASSERT_TRUE(shell.open_window("velto", "velto://localhost/"));
        auto moved =
            shell.control("POST", "/shell/window/velto/place", R"({"x": 300, "y": 50, "width": 1100, "height": 700})");
        ASSERT_EQ(moved.status, 200) << moved.body;
        // Written after the pause, in the file's compact form.
        ASSERT_TRUE(eventually([&] { return !text_of("window-state.json").empty(); }));
        EXPECT_EQ(text_of("window-state.json"),
                  R"({"velto":{"x":300,"y":50,"width":1100,"height":700,"maximized":false}})");
        EXPECT_EQ(shell.control("POST", "/shell/window/velto/place", R"({"x": 1})").status, 400);
        EXPECT_EQ(shell.control("POST", "/shell/window/nowhere/place", kept.dump()).status, 404);
        quit(velto, shell);
    }
    ChildProcess velto(kVelto, {}, env_);
    DevShellClient shell(velto);
    ASSERT_TRUE(shell.ok());
    ASSERT_TRUE(shell.open_window("velto", "velto://localhost/"));
    EXPECT_TRUE(eventually([&] { return window(shell, "velto")["place"] == kept; })) << window(shell, "velto");
    // A window without a kept place opens where the shell puts it.
    ASSERT_TRUE(shell.open_window("velto-local", "velto://localhost/"));
    EXPECT_EQ(window(shell, "velto-local")["place"]["x"], 100);
    quit(velto, shell);
}

TEST_F(WindowPlacesE2e, SmallWindowsStayOutOfCapturesAndMainWindowsOnlyDuringMeetings) {
    ChildProcess velto(kVelto, {}, env_);
    DevShellClient shell(velto);
    ASSERT_TRUE(shell.ok());
    // The indicator's window is velto's own from the start.
    ASSERT_TRUE(eventually([&] { return !window(shell, "indicator").is_null(); }));
    ASSERT_TRUE(shell.open_window("velto", "velto://localhost/"));
    ASSERT_TRUE(shell.open_window("Home", "velto://localhost/"));
    EXPECT_TRUE(eventually([&] { return window(shell, "indicator")["captureProtected"] == true; }));
    EXPECT_TRUE(eventually([&] { return window(shell, "Home")["captureProtected"] == true; }));
    EXPECT_EQ(window(shell, "velto")["captureProtected"], false);
    quit(velto, shell);
}

TEST_F(WindowPlacesE2e, StartsWithTheDesktopAndFollowsTheStartUpList) {
    // An installed velto; one in its build tree registers nothing (the README test shows that).
    const std::string installed = installed_velto_binary();
    {
        ChildProcess velto(installed, {}, env_);
        DevShellClient shell(velto);
        ASSERT_TRUE(shell.ok());
        // The first start registers the entry and marks it as done in the settings.
        ASSERT_TRUE(eventually([&] { return setting("autostartRegistered") == true; }));
        const std::string entry = read_text(autostart_entry());
        EXPECT_NE(entry.find("\"" + installed + "\" --background"), std::string::npos) << entry;
        quit(velto, shell);
    }
    // The person switches the entry off in the desktop's start-up list; the setting follows when a
    // main window gets the focus.
    std::string entry = read_text(autostart_entry());
    entry = std::regex_replace(entry, std::regex("X-GNOME-Autostart-enabled=true"), "X-GNOME-Autostart-enabled=false");
    ASSERT_NE(entry.find("X-GNOME-Autostart-enabled=false"), std::string::npos) << entry;
    write_text(autostart_entry(), entry);

    ChildProcess velto(installed, {}, env_);
    DevShellClient shell(velto);
    ASSERT_TRUE(shell.ok());
    ASSERT_TRUE(eventually([&] { return window(shell, "home") != nullptr; }));
    ASSERT_EQ(shell.control("POST", "/shell/window/home/focus").status, 200);
    EXPECT_TRUE(eventually([&] { return setting("launchAtLogin") == false; }));
    EXPECT_NE(text_of("velto.log").find("autostart: switched off in Task Manager; the setting follows"),
              std::string::npos);
    // A repair at the next start leaves the person's choice alone: the entry stays, switched off.
    EXPECT_NE(read_text(autostart_entry()).find("X-GNOME-Autostart-enabled=false"), std::string::npos);
    quit(velto, shell);
}

}  // namespace
}  // namespace velto::test::window_places_test
