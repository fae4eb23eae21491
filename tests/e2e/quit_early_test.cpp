// Quitting right after the start, while the set-up step's tasks still run (the browser sign-in that
// a signed-out start begins waits on the service): whether by the tray's Quit, Ctrl+C or SIGTERM, at
// 0, 50, 100 or 300 ms after the dev shell's address, velto always ends with exit code 0.
#include <gtest/gtest.h>

#include <signal.h>

#include <thread>

#include "tests/support/signed_in_run.h"

namespace velto::test::quit_early_test {
namespace {

class QuitEarly : public SignedInRun {
protected:
    QuitEarly() : SignedInRun("unused") {
        // The start of the browser sign-in is still waiting when the quit comes.
        ScriptedResponse slow =
            ScriptedResponse::json(200, std::string(R"({"authorizationUrl":")") + service.base_url() +
                                            R"(/login","state":")" + kSignInState + R"(","requestState":"rs-1"})");
        slow.delay = std::chrono::milliseconds(120);
        service.on("POST", std::string("/v1/auth/oidc/") + kSignInConnection + "/begin", slow);
    }
};

TEST_F(QuitEarly, EveryWayOfQuittingAtAnyMomentEndsWithZero) {
    settings(nlohmann::json{{"shortcut", "Ctrl+Win"}});
    enum class Way { Tray, Interrupt, Terminate };
    int runs = 0;
    for (int round = 0; round < 3; ++round)
        for (const int after_ms : {0, 50, 100, 300})
            for (const Way way : {Way::Tray, Way::Interrupt, Way::Terminate}) {
                ChildProcess velto(velto_binary(), {"--background"}, home.env);
                DevShellClient shell(velto);
                ASSERT_TRUE(shell.ok());
                std::this_thread::sleep_for(std::chrono::milliseconds(after_ms));
                if (way == Way::Tray)
                    shell.control("POST", "/shell/tray/menu/quit");
                else
                    ::kill(velto.pid(), way == Way::Interrupt ? SIGINT : SIGTERM);
                const auto code = velto.wait(std::chrono::seconds(30));
                EXPECT_EQ(code, 0) << "quit " << static_cast<int>(way) << " at " << after_ms << " ms:\n" << log();
                ++runs;
            }
    EXPECT_EQ(runs, 36);
}

}  // namespace
}  // namespace velto::test::quit_early_test
