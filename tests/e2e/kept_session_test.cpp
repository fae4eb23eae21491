// The real velto restores the session kept in the credential store, and drops one that a sign-out
// of an earlier run could not delete.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/child_process.h"
#include "tests/support/dev_shell_client.h"
#include "tests/support/temp_dir.h"
#include "tests/support/velto_home.h"

namespace velto::test {
namespace {

namespace fs = std::filesystem;
const std::string kVelto = velto_binary();

class KeptSessionTest : public ::testing::Test {
protected:
    // A start with nobody signed in begins the browser sign-in, with the test's own service.
    KeptSessionTest() { home_.serve_sign_in(); }
    fs::path data() const { return home_.data(); }
    bool log_has(const std::string& text) const { return home_.log_has(text); }
    // Starts velto, asks the home page for the signed-in person's totals, and quits it.
    nlohmann::json totals_seen_by_a_run() {
        ChildProcess velto(kVelto, {}, home_.env);
        DevShellClient shell(velto);
        EXPECT_TRUE(shell.ok());
        EXPECT_TRUE(eventually([&] { return shell.window_address("home").has_value(); }));
        const auto reply = shell.invoke("home", "dictation_totals", nlohmann::json::object());
        EXPECT_EQ(shell.control("POST", "/shell/tray/menu/quit").status, 200);
        EXPECT_EQ(velto.wait(), 0);
        return reply.body;
    }

    VeltoHome home_;
};

TEST_F(KeptSessionTest, AKeptSessionIsRestoredAndOneLeftByACutOffSignOutIsDropped) {
    const nlohmann::json nobody = totals_seen_by_a_run();

    ASSERT_TRUE(home_.store_session(R"({"token":"kept-token","user":{"id":"7c9e6679-7425-40de-944b-e07fc1f90ae7",)"
                                    R"("email":"ann@velto.test","name":"Ann"}})"));
    const nlohmann::json signed_in = totals_seen_by_a_run();
    EXPECT_NE(signed_in, nobody);
    EXPECT_NE(signed_in.dump().find("\"dictations\":0"), std::string::npos) << signed_in.dump();

    // A sign-out of an earlier run could not delete the item: the start deletes it and trusts nobody.
    write_text(data() / "sign-out-pending", "");
    EXPECT_EQ(totals_seen_by_a_run(), nobody);
    EXPECT_TRUE(log_has("sign-out: the stored session left by an earlier sign-out is deleted now"));
    EXPECT_FALSE(fs::exists(data() / "sign-out-pending"));
    EXPECT_EQ(home_.stored_session(), std::nullopt);
    EXPECT_FALSE(log_has("kept-token"));

    // A damaged item signs nobody in and says so in one line, without its bytes.
    ASSERT_TRUE(home_.store_session(R"({"token":"damaged-token","user":{"id":)"));
    EXPECT_EQ(totals_seen_by_a_run(), nobody);
    EXPECT_TRUE(log_has("session: the stored session is damaged (38 bytes) and is not used; sign in again"))
        << home_.log();
    EXPECT_FALSE(log_has("damaged-token"));
}

}  // namespace
}  // namespace velto::test
