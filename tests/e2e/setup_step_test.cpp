// The real velto, started in the background with what a cut-off run left in its data folder: the
// set-up step finishes that work in its order and leaves the shortcut, microphone and speech thread
// running.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/settings/accounts.h"
#include "core/settings/settings_file.h"
#include "platform/desktop.h"
#include "tests/support/child_process.h"
#include "tests/support/dev_shell_client.h"
#include "tests/support/temp_dir.h"
#include "tests/support/velto_home.h"

namespace velto::test::setup_step_test {
namespace {

namespace fs = std::filesystem;
const std::string kVelto = velto_binary();
constexpr const char* kWiped = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
constexpr const char* kOwed = "0b6a4a7e-4d0e-4c7a-9c57-5f0f3d6c2a11";

class SetupStepTest : public ::testing::Test {
protected:
    fs::path data() const { return home_.data(); }
    std::string log() const { return home_.log(); }
    // Where each text first shows in the log, in the order given; npos for a missing one.
    std::vector<std::size_t> positions(const std::vector<std::string>& texts) const {
        const std::string text = log();
        std::vector<std::size_t> at;
        for (const auto& t : texts) at.push_back(text.find(t));
        return at;
    }
    bool key(ShellReply reply) const { return reply.status == 200; }

    VeltoHome home_;
    std::map<std::string, std::string>& env_ = home_.env;
};

TEST_F(SetupStepTest, ABackgroundStartFinishesCutOffWorkInOrderAndListensForTheShortcut) {
    // A cut-off sign-out of one person and a settings removal owed for another, nobody signed in.
    fs::create_directories(data());
    core::settings::Settings settings;
    settings.shortcut = "Ctrl+Win";
    settings.autostartRegistered = true;
    core::settings::set_voice_edit_answers(settings, kWiped, {true, true, false, false});
    core::settings::set_voice_edit_answers(settings, kOwed, {true, false, false, false});
    ASSERT_TRUE(core::settings::save(settings, data() / "settings.json"));
    write_text(data() / "sign-out-wipe.pending", std::string(kWiped) + "\n");
    write_text(data() / "sign-out-settings.pending", std::string("\n") + kOwed + "\n\n");

    ChildProcess velto(kVelto, {"--background"}, env_);
    DevShellClient shell(velto);
    ASSERT_TRUE(shell.ok());
    ASSERT_TRUE(eventually([&] { return log().find("start: in the background, no window") != std::string::npos; }))
        << log();

    const std::vector<std::string> order = {"start: data folder",
                                            "start: settings read",
                                            "sign-out: cut off by the last run; its wipe is finished now",
                                            "start: the key watch listens for Ctrl+Win",
                                            "speech engine: ",
                                            "start: in the background, no window"};
    const auto at = positions(order);
    for (std::size_t i = 0; i < order.size(); ++i) {
        EXPECT_NE(at[i], std::string::npos) << order[i] << "\n" << log();
        if (i > 0) {
            EXPECT_LT(at[i - 1], at[i]) << order[i - 1] << " / " << order[i];
        }
    }
    EXPECT_FALSE(fs::exists(data() / "sign-out-wipe.pending"));
    EXPECT_FALSE(fs::exists(data() / "sign-out-settings.pending"));
    const auto kept = core::settings::load(data() / "settings.json").first;
    EXPECT_FALSE(core::settings::mentions_account(kept, kWiped));
    EXPECT_FALSE(core::settings::mentions_account(kept, kOwed));
    // Only the indicator's and the idle bar's windows are there, hidden.
    const auto windows = shell.windows();
    ASSERT_EQ(windows.size(), 2u) << windows.dump();
    EXPECT_EQ(windows[0]["label"], "indicator");
    EXPECT_EQ(windows[1]["label"], "idle-bar");
    EXPECT_FALSE(windows[0]["visible"].get<bool>());
    EXPECT_FALSE(windows[1]["visible"].get<bool>());

    // The shortcut held on the desktop reaches the dictation flow, which asks for a sign-in first.
    EXPECT_TRUE(key(shell.control("POST", "/shell/desktop/key", R"({"vk":162,"down":true})")));
    EXPECT_TRUE(key(shell.control("POST", "/shell/desktop/key", R"({"vk":91,"down":true})")));
    EXPECT_TRUE(eventually([&] { return log().find("indicator: error error.signInNeeded") != std::string::npos; }))
        << log();
    EXPECT_TRUE(key(shell.control("POST", "/shell/desktop/key", R"({"vk":91,"down":false})")));
    EXPECT_TRUE(key(shell.control("POST", "/shell/desktop/key", R"({"vk":162,"down":false})")));

    EXPECT_EQ(shell.control("POST", "/shell/tray/menu/quit").status, 200);
    EXPECT_EQ(velto.wait(), 0);
}

// The sign-in link's scheme is registered for the person at the start: written by the first start,
// read and left alone by the next one.
TEST_F(SetupStepTest, TheSignInLinkIsRegisteredForThePersonOnce) {
    const fs::path entry = fs::path(env_.at("LOCALAPPDATA")) / "applications" / "velto-com.velto.dictation.desktop";
    for (const char* line : {"sign-in link: com.velto.dictation registered for this user",
                             "sign-in link: com.velto.dictation was registered for this user already"}) {
        ChildProcess velto(kVelto, {"--background"}, env_);
        DevShellClient shell(velto);
        ASSERT_TRUE(shell.ok());
        ASSERT_TRUE(eventually([&] { return log().find(line) != std::string::npos; })) << log();
        EXPECT_EQ(shell.control("POST", "/shell/tray/menu/quit").status, 200);
        EXPECT_EQ(velto.wait(), 0);
    }
    const std::string text = read_text(entry);
    EXPECT_NE(text.find("Exec=\"" + fs::canonical(kVelto).string() + "\" %u\n"), std::string::npos) << text;
    EXPECT_NE(text.find("MimeType=x-scheme-handler/com.velto.dictation;\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace velto::test::setup_step_test
