// The real velto finishes at start what a sign-out of an earlier run left undone.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/settings/accounts.h"
#include "core/settings/settings_file.h"
#include "tests/support/child_process.h"
#include "tests/support/dev_shell_client.h"
#include "tests/support/temp_dir.h"
#include "tests/support/velto_home.h"

namespace velto::test::cut_off_sign_out_test {
namespace {

namespace fs = std::filesystem;
const std::string kVelto = velto_binary();
constexpr const char* kUserId = "7c9e6679-7425-40de-944b-e07fc1f90ae7";

class CutOffSignOutTest : public ::testing::Test {
protected:
    // Runs against velto's own server (only those read the kept session); any call it makes meets a
    // closed port on this machine.
    fs::path data() const { return home_.data(); }
    std::string log() const { return home_.log(); }
    // The person's entry in the settings and the wipe marker naming them, as a cut-off run leaves them.
    void leave_cut_off_sign_out() {
        fs::create_directories(data());
        core::settings::Settings settings;
        core::settings::set_voice_edit_answers(settings, kUserId, {true, true, false, false});
        ASSERT_TRUE(core::settings::save(settings, data() / "settings.json"));
        write_text(data() / "sign-out-wipe.pending", kUserId);
    }
    bool settings_mention_person() const {
        return core::settings::mentions_account(core::settings::load(data() / "settings.json").first, kUserId);
    }
    void run_once() {
        ChildProcess velto(kVelto, {}, home_.env);
        DevShellClient shell(velto);
        ASSERT_TRUE(shell.ok());
        EXPECT_TRUE(eventually([&] { return shell.window_address("home").has_value(); }));
        EXPECT_EQ(shell.control("POST", "/shell/tray/menu/quit").status, 200);
        EXPECT_EQ(velto.wait(), 0);
    }

    VeltoHome home_;
};

TEST_F(CutOffSignOutTest, TheWipeIsFinishedOnlyWhenTheSessionWentBeforeTheCut) {
    // Cut off before the session ended: the person is still signed in and keeps their settings.
    leave_cut_off_sign_out();
    ASSERT_TRUE(home_.store_session(std::string(R"({"token":"kept-token","user":{"id":")") + kUserId +
                                    R"(","email":"ann@velto.test","name":"Ann"}})"));
    run_once();
    EXPECT_NE(log().find("sign-out: cut off before the session went; the person is still signed in"),
              std::string::npos);
    EXPECT_FALSE(fs::exists(data() / "sign-out-wipe.pending"));
    EXPECT_TRUE(settings_mention_person());

    // Cut off after the session ended: the next start finishes the wipe.
    ASSERT_TRUE(home_.remove_session());
    leave_cut_off_sign_out();
    run_once();
    EXPECT_NE(log().find("sign-out: cut off by the last run; its wipe is finished now"), std::string::npos);
    EXPECT_FALSE(fs::exists(data() / "sign-out-wipe.pending"));
    EXPECT_FALSE(settings_mention_person());
}

}  // namespace
}  // namespace velto::test::cut_off_sign_out_test
