// The real velto restores the session kept in the credential store, and drops one that a sign-out
// of an earlier run could not delete.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/base/url.h"
#include "core/service/config.h"
#include "core/store/data_folder.h"
#include "tests/support/child_process.h"
#include "tests/support/dev_shell_client.h"
#include "tests/support/signed_in_run.h"
#include "tests/support/temp_dir.h"
#include "tests/support/velto_home.h"

namespace velto::test::kept_session_test {
namespace {

namespace fs = std::filesystem;
const std::string kVelto = velto_binary();

class KeptSessionTest : public ::testing::Test {
protected:
    // Runs against velto's own server (only those read the kept session); any call it makes meets a
    // closed port on this machine.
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

// velto's own server shown through a web application of another place (VELTO_WEB_URL alone): the
// start says where the web window goes, the run keeps a data folder of its own, and the session kept
// for velto's server is neither used (it would be handed to that web application) nor touched.
TEST_F(KeptSessionTest, AWebApplicationOfAnotherPlaceKeepsItsOwnFolderAndNoneOfTheKeptSession) {
    const nlohmann::json nobody = totals_seen_by_a_run();
    const std::string kept = R"({"token":"kept-token","user":{"id":"7c9e6679-7425-40de-944b-e07fc1f90ae7",)"
                             R"("email":"ann@velto.test","name":"Ann"}})";
    ASSERT_TRUE(home_.store_session(kept));
    std::error_code ignored;
    fs::remove(data() / "velto.log", ignored);
    home_.env["VELTO_WEB_URL"] = "http://127.0.0.1:9/";
    EXPECT_EQ(totals_seen_by_a_run(), nobody) << "nobody is signed in";
    const auto folder = core::store::server_folder(core::service::compiled_api_url(core::service::Environment::Prod),
                                                   *core::base::parse_absolute_url("http://127.0.0.1:9/"));
    ASSERT_TRUE(folder);
    const fs::path own = data() / *folder;  // velto's own data folder holds the other places' folders
    const std::string log = read_text(own / "velto.log");
    EXPECT_NE(log.find("start: VELTO_WEB_URL points the web window (its pages get the web application's commands) "
                       "at http://127.0.0.1:9"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("sign-in: this run shows another web application than velto's (http://127.0.0.1:9)"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("start: data folder " + own.string()), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(data() / "velto.log")) << "velto's own data folder is not used";
    EXPECT_EQ(home_.stored_session(), kept) << "the kept session stays as it was";
    EXPECT_EQ(log.find("kept-token"), std::string::npos);
}

// A run against a server of its own (a developer's or a test's) neither uses the session kept for
// velto's server nor keeps one: the person signs in at each start.
class OtherServerRun : public SignedInRun {
protected:
    OtherServerRun() : SignedInRun("") {}
};

TEST_F(OtherServerRun, SignsInAtEachStartAndKeepsNoSession) {
    const std::string velto_own = R"({"token":"kept-token","user":{"id":"ann-1","email":null,"name":null}})";
    ASSERT_TRUE(home.store_session(velto_own));
    const fs::path items = home.root() / "config" / "velto" / "credentials";
    const auto count_items = [&] { return std::distance(fs::directory_iterator(items), fs::directory_iterator()); };
    ASSERT_EQ(count_items(), 1);
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        ChildProcess velto(velto_binary(), {}, home.env);
        DevShellClient shell(velto);
        ASSERT_TRUE(shell.ok());
        ASSERT_TRUE(eventually([&] { return shell.window_address("home").has_value(); })) << log();
        EXPECT_EQ(command(shell, "status")["signedIn"], false);
        ASSERT_TRUE(sign_in(shell));
        quit(shell, velto);
        EXPECT_EQ(home.stored_session(), velto_own);
        EXPECT_EQ(count_items(), 1) << "nothing stored for this server";
        EXPECT_EQ(count_in_log("sign-in: this run talks to another server than velto's; the sign-in kept on this "
                               "PC is not used, and none is kept"),
                  static_cast<std::size_t>(run));
    }
    EXPECT_FALSE(log_has("kept-token"));
    EXPECT_FALSE(log_has("token-from-the-browser"));
}

}  // namespace
}  // namespace velto::test::kept_session_test
