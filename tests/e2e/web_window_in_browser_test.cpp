// velto's web window in an ordinary browser, as the README has a person reach it: scripts/run with
// the development service, and then only the dev shell's page in headless Chromium (the sign-in page
// velto opened, the "velto" window's link, the notes, Settings → Dictation, Settings → Your velto and
// Add a velto, the window closed and shown again by "Open velto" in the tray menu, and gone after a
// sign-out).
// The browser's steps are browser/web_window_road.mjs; its screenshots go to VELTO_SHOTS_DIR when
// that is set, else to the build folder's screenshots.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>

#include "tests/support/child_process.h"
#include "tests/support/dev_shell_client.h"
#include "tests/support/scripts_run.h"
#include "tests/support/velto_home.h"

namespace velto::test::web_window_in_browser_test {
namespace {

namespace fs = std::filesystem;

std::string program_on_path(const std::string& name) {
    std::istringstream path(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin");
    for (std::string dir; std::getline(path, dir, ':');) {
        std::error_code ec;
        if (!dir.empty() && fs::exists(fs::path(dir) / name, ec)) return (fs::path(dir) / name).string();
    }
    return {};
}

TEST(WebWindowInBrowser, APersonOpensItFromTheDevShellListsTheNotesAndAddsAVelto) {
    const auto node = program_on_path("node");
    ASSERT_FALSE(node.empty()) << "no node on PATH";
    const fs::path pages = fs::path(VELTO_SOURCE_DIR) / "tests" / "pages";
    ASSERT_TRUE(fs::exists(pages / "node_modules" / "playwright-core"))
        << "the page tests' packages are not installed (scripts/test installs them)";

    VeltoHome home;
    auto env = scripts_run_env(home);
    // Other runs on this machine may hold 4000 and 3000, and their recorders stay theirs.
    env["VELTO_DEV_SERVICE_PORT"] = "0";
    env["VELTO_SIM_RECORDERS"] = (home.root() / "sim-recorders").string();
    ChildProcess run(std::string(VELTO_SOURCE_DIR) + "/scripts/run", {}, env);
    const auto service_line = run.read_line_starting("velto development service: ", std::chrono::seconds(60));
    ASSERT_TRUE(service_line);
    std::smatch origin;
    ASSERT_TRUE(std::regex_search(*service_line, origin, std::regex(R"(http://127\.0\.0\.1:\d+)"))) << *service_line;
    const auto log_file = home.data_for(origin[0]) / "velto.log";
    DevShellClient shell(run);
    ASSERT_TRUE(shell.ok());
    QuitRunAtEnd quit_at_end{shell, run};

    const char* shots_env = std::getenv("VELTO_SHOTS_DIR");
    const std::string shots = shots_env && *shots_env ? shots_env : std::string(VELTO_BINARY_DIR) + "/screenshots";
    ChildProcess browser(
        node, {(fs::path(VELTO_SOURCE_DIR) / "tests/e2e/browser/web_window_road.mjs").string(), shell.address(), shots},
        {{"no_proxy", "*"}, {"NO_PROXY", "*"}});
    // Each step the browser took, in order; "done" is the last.
    std::vector<std::string> steps;
    while (auto line = browser.read_line(std::chrono::minutes(3))) {
        steps.push_back(*line);
        if (*line == "done") break;
    }
    const auto said = [&] {
        std::string all;
        for (const auto& s : steps) all += s + "\n";
        std::error_code ec;
        return all + (fs::exists(log_file, ec) ? read_text(log_file) : std::string());
    };
    EXPECT_EQ(browser.wait(std::chrono::seconds(60)), 0) << said();
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.back(), "done") << said();
    EXPECT_NE(said().find("the notes: "), std::string::npos);
    EXPECT_NE(said().find("Weekly planning"), std::string::npos);
}

}  // namespace
}  // namespace velto::test::web_window_in_browser_test
