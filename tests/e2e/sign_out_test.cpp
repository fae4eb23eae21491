// Signing out from the home page of the real velto: the answer, the session gone from the
// credential store, and the commands' argument checks.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/child_process.h"
#include "tests/support/dev_shell_client.h"
#include "tests/support/temp_dir.h"
#include "tests/support/velto_home.h"

namespace velto::test::sign_out_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
const std::string kVelto = velto_binary();

class SignOutTest : public ::testing::Test {
protected:
    VeltoHome home_;
    std::map<std::string, std::string>& env_ = home_.env;
};

TEST_F(SignOutTest, NothingAtStakeSignsOutAndForgetsTheKeptSession) {
    ASSERT_TRUE(home_.store_session(R"({"token":"kept-token","user":{"id":"7c9e6679-7425-40de-944b-e07fc1f90ae7",)"
                                    R"("email":"ann@velto.test","name":"Ann"}})"));
    ChildProcess velto(kVelto, {}, env_);
    DevShellClient shell(velto);
    ASSERT_TRUE(shell.ok());
    ASSERT_TRUE(eventually([&] { return shell.window_address("home").has_value(); }));
    ASSERT_EQ(shell.invoke("home", "status", json::object()).body["ok"]["signedIn"], true);

    // Argument checks come first and change nothing.
    const auto bad = shell.invoke("home", "sign_out", {{"confirm", json::array({true, false, false, 1, 2, 3, 4})}});
    EXPECT_EQ(bad.status, 400);
    EXPECT_EQ(
        bad.body.value("error", ""),
        "invalid args `confirm` for command `sign_out`: invalid length 7, expected struct Confirm with 8 elements");
    // "No" to a question signs nobody out.
    EXPECT_EQ(shell.invoke("home", "sign_out", {{"cancel", true}}).body["ok"]["ask"], false);
    EXPECT_EQ(shell.invoke("home", "status", json::object()).body["ok"]["signedIn"], true);
    // No held sign-in to cancel.
    EXPECT_TRUE(shell.invoke("home", "cancel_held_sign_in", {{"shown", 0}}).body["ok"].is_null());

    const auto done = shell.invoke("home", "sign_out", json::object());
    ASSERT_EQ(done.status, 200) << done.body.dump();
    EXPECT_EQ(done.body["ok"]["ask"], false);
    EXPECT_EQ(done.body["ok"]["busy"], false);
    EXPECT_EQ(shell.invoke("home", "status", json::object()).body["ok"]["signedIn"], false);
    EXPECT_EQ(home_.stored_session(), std::nullopt);

    EXPECT_EQ(shell.control("POST", "/shell/tray/menu/quit").status, 200);
    EXPECT_EQ(velto.wait(), 0);
}

TEST_F(SignOutTest, TheSignOutForgetsThePersonsKeysAndTheWebProfileGoesByTheNextStart) {
    const fs::path data = home_.data();
    fs::create_directories(data / "EBWebView" / "Default");
    write_text(data / "EBWebView" / "Default" / "Cookies", "web sign-in");
    // This PC's move-service client id, and a key of Ann's seen working here.
    write_text(data / "velto-move-client.txt", "0f8fad5b-d9cb-469f-a165-70867728950e\n");
    write_text(data / "velto-move-proven.txt",
               "proven c206e2bf36c3ac3c0b4cd778be30b6de 00112233AABB 0123456789abcdef\n"
               "proven other 00112233AABB 1111111111111111\n");
    ASSERT_TRUE(home_.store_session(R"({"token":"kept-token","user":{"id":"ann-1",)"
                                    R"("email":"ann@velto.test","name":"Ann"}})"));
    {
        ChildProcess velto(kVelto, {}, env_);
        DevShellClient shell(velto);
        ASSERT_TRUE(shell.ok());
        ASSERT_TRUE(eventually([&] { return shell.window_address("home").has_value(); }));
        // The webview refuses the clear: the profile waits for the next start.
        ASSERT_EQ(shell.control("POST", "/shell/profile-clear", json{{"next", "fail"}}.dump()).status, 200);
        const auto done = shell.invoke("home", "sign_out", json::object());
        ASSERT_EQ(done.status, 200) << done.body.dump();
        EXPECT_EQ(done.body["ok"]["ask"], false);
        // No service answers here: the move service is not told.
        EXPECT_TRUE(home_.log_has("Your velto: the sign-out's presence removal got no answer")) << home_.log();
        EXPECT_TRUE(home_.log_has("web profile: the clear did not finish; the next start deletes it"));
        EXPECT_TRUE(fs::exists(data / "web-profile-clear.pending"));
        EXPECT_EQ(shell.control("POST", "/shell/tray/menu/quit").status, 200);
        EXPECT_EQ(velto.wait(), 0);
    }
    EXPECT_EQ(read_text(data / "velto-move-proven.txt"), "proven other 00112233AABB 1111111111111111\n");

    ChildProcess velto(kVelto, {"--background"}, env_);
    DevShellClient shell(velto);
    ASSERT_TRUE(shell.ok());
    ASSERT_TRUE(eventually([&] { return !fs::exists(data / "EBWebView"); })) << home_.log();
    // The marker goes once the folder is gone, a moment after it.
    EXPECT_TRUE(eventually([&] { return !fs::exists(data / "web-profile-clear.pending"); })) << home_.log();
    EXPECT_EQ(shell.control("POST", "/shell/tray/menu/quit").status, 200);
    EXPECT_EQ(velto.wait(), 0);
}

}  // namespace
}  // namespace velto::test::sign_out_test
