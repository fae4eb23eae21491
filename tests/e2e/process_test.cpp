// The whole program in child processes: one copy per user, second starts, quit and restart.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "tests/support/child_process.h"
#include "tests/support/dev_shell_client.h"
#include "tests/support/temp_dir.h"
#include "tests/support/velto_home.h"

namespace velto::test::process_test {
namespace {

namespace fs = std::filesystem;
const std::string kVelto = velto_binary();
const std::string kTestApp = std::string(VELTO_BINARY_DIR) + "/tests/velto_test_app";

class ProcessTest : public ::testing::Test {
protected:
    fs::path data() const { return home_.data(); }
    std::string log() const { return home_.log(); }
    bool log_has(const std::string& text) const { return home_.log_has(text); }

    VeltoHome home_;
    std::map<std::string, std::string>& env_ = home_.env;
};

TEST_F(ProcessTest, PrepareUpdateAloneWithNoCopyRunningEndsAtOnce) {
    ChildProcess velto(kVelto, {"--prepare-update"}, env_);
    EXPECT_EQ(velto.wait(), 0);
    EXPECT_TRUE(log_has("the installer asked velto to save and exit, but none is running"));
    EXPECT_FALSE(log_has("data folder")) << "the set-up step must not run";
}

TEST_F(ProcessTest, SecondStartsHandOverAndFollowTheRuleOrder) {
    // "--prepare-update" with another argument is an ordinary start.
    ChildProcess first(kVelto, {"--prepare-update", "--extra"}, env_);
    DevShellClient shell(first);
    ASSERT_TRUE(shell.ok());
    ASSERT_TRUE(eventually([&] { return shell.window_address("home").has_value(); }));

    // Closing the home window hides it: velto stays in the notification area.
    const auto none_shown = [&] {
        for (const auto& w : shell.windows())
            if (w["visible"].get<bool>()) return false;
        return true;
    };
    EXPECT_EQ(shell.control("POST", "/shell/window/home/close").status, 200);
    EXPECT_TRUE(shell.window_address("home").has_value());
    EXPECT_TRUE(none_shown());
    EXPECT_FALSE(first.wait(std::chrono::milliseconds(300)));

    // A start with Windows finds velto running: logged, nothing opened.
    EXPECT_EQ(run_to_end(kVelto, {"--background"}, env_), 0);
    ASSERT_TRUE(eventually([&] { return log_has("a second start in the background: velto is already running"); }));
    EXPECT_TRUE(none_shown());

    // Any other link of the app's scheme among other arguments is not acted on.
    EXPECT_EQ(run_to_end(kVelto, {"x", "com.velto.dictation://sign-in/cb?code=1"}, env_), 0);
    // An offer link wins over an open-note link, wherever it stands.
    EXPECT_EQ(
        run_to_end(kVelto, {"com.velto.dictation://open-note/n1", "com.velto.dictation://offer-meeting/abc1"}, env_),
        0);
    ASSERT_TRUE(eventually([&] { return log_has("call offer link that is not this offer's: opening velto"); }));
    EXPECT_FALSE(log_has("notes: opening the note"));

    // A plain second start brings the main window up again.
    EXPECT_EQ(run_to_end(kVelto, {}, env_), 0);
    EXPECT_TRUE(eventually([&] { return !none_shown(); }));

    // A second start whose arguments are more than a hand-over carries ends with its reason: no
    // crash, and the running copy goes on.
    // (No one argument may pass 128 KiB on Linux: twelve of 100,000 bytes.)
    EXPECT_EQ(run_to_end(kVelto, std::vector<std::string>(12, std::string(100'000, 'a')), env_), 2);
    EXPECT_TRUE(log_has("start: velto is already running; this start's arguments")) << log();
    EXPECT_TRUE(log_has("bytes) and were not handed to it"));
    EXPECT_FALSE(log_has("crash in thread")) << log();
    EXPECT_FALSE(first.wait(std::chrono::milliseconds(100)));
    EXPECT_EQ(shell.control("GET", "/shell/opened").status, 200);

    EXPECT_EQ(shell.control("POST", "/shell/tray/menu/quit").status, 200);
    EXPECT_EQ(first.wait(), 0);
    // The log says how the run ended.
    EXPECT_TRUE(log_has("quit: Quit chosen in the tray; velto saves its work and quits")) << log();
}

TEST_F(ProcessTest, AStartDuringTheQuitRestartsVeltoAfterItIsGone) {
    home_.serve_sign_in();
    const fs::path release = home_.root() / "release-save";
    env_["VELTO_TEST_SLOW_SAVE"] = release.string();
    ChildProcess first(kTestApp, {}, env_);
    DevShellClient shell(first);
    ASSERT_TRUE(shell.ok());

    auto count = [&](const std::string& text) {
        const std::string l = log();
        std::size_t n = 0;
        for (auto p = l.find(text); p != std::string::npos; p = l.find(text, p + 1)) ++n;
        return n;
    };
    // The installer's request starts a quit that waits for the meeting to be saved.
    EXPECT_EQ(run_to_end(kTestApp, {"--prepare-update"}, env_), 0);
    ASSERT_TRUE(eventually([&] { return log_has("the installer asked velto to save and exit"); }));
    // Two starts while it quits: only the first one's arguments are kept.
    EXPECT_EQ(run_to_end(kTestApp, {"com.velto.dictation://open-in-account/n7", "--after-pid=4194399"}, env_), 0);
    EXPECT_EQ(run_to_end(kTestApp, {"--second"}, env_), 0);
    ASSERT_TRUE(eventually([&] { return count("it starts again once it is gone") == 2; }));

    write_text(release, "go");
    EXPECT_EQ(first.wait(), 0);
    EXPECT_TRUE(log_has("velto started again: a start came in while it quit"));

    // The new copy waited for the old one, then took over.
    // (The second start with a stale "--after-pid=" logged the line once already.)
    ASSERT_TRUE(eventually([&] { return count("started again: the velto before this one is gone") == 2; }));
    // Only copies that go on say they start (a start handed over does not): the first, the new one.
    ASSERT_TRUE(eventually([&] { return count("velto is starting") == 2; })) << log();
    std::smatch m;
    const std::string l = log();
    std::vector<int> pids;
    static const std::regex started(R"(velto is starting \(process (\d+)\))");
    for (auto it = std::sregex_iterator(l.begin(), l.end(), started); it != std::sregex_iterator(); ++it)
        pids.push_back(std::stoi((*it)[1]));
    ASSERT_FALSE(pids.empty());
    const int restarted = pids.back();
    EXPECT_NE(restarted, first.pid());
    const std::string cmdline = read_text(fs::path("/proc") / std::to_string(restarted) / "cmdline");
    EXPECT_NE(cmdline.find("open-in-account/n7"), std::string::npos);
    EXPECT_NE(cmdline.find("--after-pid=" + std::to_string(first.pid())), std::string::npos);
    EXPECT_EQ(cmdline.find("--after-pid=4194399"), std::string::npos);
    EXPECT_EQ(cmdline.find("--second"), std::string::npos);

    // End the restarted copy the way the installer would.
    ASSERT_TRUE(eventually([&] { return count("data folder") == 2; }));
    EXPECT_EQ(run_to_end(kTestApp, {"--prepare-update"}, env_), 0);
    EXPECT_TRUE(eventually([&] {
        return !fs::exists(fs::path("/proc") / std::to_string(restarted)) ||
               read_text(fs::path("/proc") / std::to_string(restarted) / "stat").find(") Z") != std::string::npos;
    }));
}

TEST_F(ProcessTest, ConfigurationTablesThatPanicEndTheProgramWith101) {
    env_["VELTO_TEST_FAILING_CONTEXT"] = "1";
    EXPECT_EQ(run_to_end(kTestApp, {}, env_), 101);
}

}  // namespace
}  // namespace velto::test::process_test
