// Signing out from the home page of the real velto: the answer, the session gone from the
// credential store, and the commands' argument checks.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/child_process.h"
#include "tests/support/dev_shell_client.h"
#include "tests/support/temp_dir.h"
#include "tests/support/velto_home.h"

namespace velto::test {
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

}  // namespace
}  // namespace velto::test
