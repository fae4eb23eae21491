// Settings saved from the home page reach the running velto at once: a new dictation shortcut
// starts a take and the old one does nothing; the same for the paste-last key.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "tests/support/signed_in_run.h"

namespace velto::test::settings_applied_test {
namespace {

using nlohmann::json;
constexpr std::uint16_t kLeftCtrl = 162, kLeftWin = 91, kLeftShift = 160, kLeftAlt = 164, kV = 0x56;
// The take of this test hears nothing, so paste last finds nothing to paste and says so.
constexpr const char* kPasteLastByKey = "indicator: error pasteLast.nothing";

class SettingsAppliedTest : public SignedInRun {
protected:
    SettingsAppliedTest() : SignedInRun("hello there") {}

    // Presses the keys in order, holds them a while, and lets go in the other order.
    void press(DevShellClient& shell, const std::vector<std::uint16_t>& keys) {
        for (auto vk : keys) key(shell, vk, true);
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        for (auto it = keys.rbegin(); it != keys.rend(); ++it) key(shell, *it, false);
    }
    void save(DevShellClient& shell, const json& changes) {
        json page = command(shell, "get_settings");
        for (const auto& [name, value] : changes.items()) page[name] = value;
        EXPECT_TRUE(command(shell, "set_settings", {{"settings", page}}).is_null());
    }
    // Nothing more of this line reaches the log within a second.
    bool stays(const std::string& line, std::size_t times) {
        return !eventually([&] { return count_in_log(line) != times; }, std::chrono::seconds(1));
    }
};

TEST_F(SettingsAppliedTest, ANewShortcutAndPasteLastKeyWorkAtOnceAndTheOldOnesDoNothing) {
    settings(json{{"speechMode", "server"}, {"shortcut", "Ctrl+Win"}, {"voiceEdit", false}, {"language", "en"}});
    ChildProcess velto(velto_binary(), {}, home.env);
    DevShellClient shell(velto);
    ready(shell);
    if (HasFatalFailure()) return;

    save(shell, json{{"shortcut", "Ctrl+Shift"}});
    press(shell, {kLeftCtrl, kLeftWin});
    EXPECT_TRUE(stays("indicator: listening", 0)) << "the old shortcut starts nothing\n" << log();
    press(shell, {kLeftCtrl, kLeftShift});
    EXPECT_TRUE(eventually([&] { return count_in_log("indicator: listening") == 1; })) << log();
    ASSERT_TRUE(eventually([&] { return log_has("take ended: "); })) << log();

    // Paste last moves to Ctrl+Alt+Shift+V (the dictation keys go back to Ctrl + Win, which leave
    // that preset free).
    save(shell, json{{"shortcut", "Ctrl+Win"}, {"pasteLastKeys", "Ctrl+Alt+Shift+V"}});
    EXPECT_EQ(command(shell, "get_settings")["pasteLastKeys"], "Ctrl+Alt+Shift+V");
    press(shell, {kLeftWin, kLeftAlt, kV});
    EXPECT_TRUE(stays(kPasteLastByKey, 0)) << "the old paste-last key does nothing\n" << log();
    press(shell, {kLeftCtrl, kLeftAlt, kLeftShift, kV});
    EXPECT_TRUE(eventually([&] { return count_in_log(kPasteLastByKey) == 1; })) << log();

    quit(shell, velto);
}

}  // namespace
}  // namespace velto::test::settings_applied_test
