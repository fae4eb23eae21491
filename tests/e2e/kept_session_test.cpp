// The real velto restores the session kept in the credential store, and drops one that a sign-out
// of an earlier run could not delete.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/linux/credential_store.h"
#include "platform/linux/sealer.h"
#include "tests/support/child_process.h"
#include "tests/support/dev_shell_client.h"
#include "tests/support/temp_dir.h"

namespace velto::test {
namespace {

namespace fs = std::filesystem;
const std::string kVelto = std::string(VELTO_BINARY_DIR) + "/app/velto";
constexpr platform::CredentialItem kSession{"session", "com.velto.windows"};

class KeptSessionTest : public ::testing::Test {
protected:
    KeptSessionTest() {
        fs::create_directories(dir_.path() / "run");
        chmod((dir_.path() / "run").c_str(), 0700);
        env_ = {{"LOCALAPPDATA", dir_.path().string()},
                {"XDG_RUNTIME_DIR", (dir_.path() / "run").string()},
                {"XDG_CONFIG_HOME", config_.string()},
                {"VELTO_API_BASE_URL", ""},
                {"VELTO_ENV", ""},
                // A kept session is checked at start: the check goes to a closed loopback port, never out.
                {"https_proxy", "http://127.0.0.1:9"},
                {"HTTPS_PROXY", "http://127.0.0.1:9"},
                {"no_proxy", ""},
                {"NO_PROXY", ""}};
    }
    fs::path data() const { return dir_.path() / "com.velto.windows"; }
    bool log_has(const std::string& text) const {
        std::error_code ec;
        return fs::exists(data() / "velto.log", ec) && read_text(data() / "velto.log").find(text) != std::string::npos;
    }
    // Starts velto, asks the home page for the signed-in person's totals, and quits it.
    nlohmann::json totals_seen_by_a_run() {
        ChildProcess velto(kVelto, {}, env_);
        DevShellClient shell(velto);
        EXPECT_TRUE(shell.ok());
        EXPECT_TRUE(eventually([&] { return shell.window_address("home").has_value(); }));
        const auto reply = shell.invoke("home", "dictation_totals", nlohmann::json::object());
        EXPECT_EQ(shell.control("POST", "/shell/tray/menu/quit").status, 200);
        EXPECT_EQ(velto.wait(), 0);
        return reply.body;
    }

    TempDir dir_;
    fs::path config_ = dir_.path() / "config";
    platform::KeyFileSealer sealer_{config_ / "velto" / "sealer.key"};
    platform::SealedFileCredentialStore store_{config_ / "velto" / "credentials", sealer_};
    std::map<std::string, std::string> env_;
};

TEST_F(KeptSessionTest, AKeptSessionIsRestoredAndOneLeftByACutOffSignOutIsDropped) {
    const nlohmann::json nobody = totals_seen_by_a_run();

    ASSERT_TRUE(store_.write(kSession, R"({"token":"kept-token","user":{"id":"7c9e6679-7425-40de-944b-e07fc1f90ae7",)"
                                       R"("email":"ann@velto.test","name":"Ann"}})"));
    const nlohmann::json signed_in = totals_seen_by_a_run();
    EXPECT_NE(signed_in, nobody);
    EXPECT_NE(signed_in.dump().find("\"dictations\":0"), std::string::npos) << signed_in.dump();

    // A sign-out of an earlier run could not delete the item: the start deletes it and trusts nobody.
    write_text(data() / "sign-out-pending", "");
    EXPECT_EQ(totals_seen_by_a_run(), nobody);
    EXPECT_TRUE(log_has("sign-out: the stored session left by an earlier sign-out is deleted now"));
    EXPECT_FALSE(fs::exists(data() / "sign-out-pending"));
    EXPECT_EQ(store_.read(kSession), std::nullopt);
    EXPECT_FALSE(log_has("kept-token"));
}

}  // namespace
}  // namespace velto::test
