// The sign-in callback link reaching the real velto: with the start arguments, and later through a
// second start's deep link. Nobody started a sign-in here, so no link can become a session.
#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/dev_shell_client.h"
#include "tests/support/velto_home.h"

namespace velto::test::sign_in_callback_test {
namespace {

const std::string kVelto = velto_binary();
constexpr const char* kLink = "com.velto.dictation://auth/callback?code=c1&state=s1";
constexpr const char* kOtherLink = "com.velto.dictation://auth/callback?code=c2&state=s2";

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST(SignInCallbackTest, ALinkAtStartWithoutAnAttemptShowsTheFailureAndRepeatsAreDropped) {
    VeltoHome home;
    ChildProcess velto(kVelto, {kLink}, home.env);
    DevShellClient shell(velto);
    ASSERT_TRUE(shell.ok());

    // The failure: its error line, the home window and the notice.
    ASSERT_TRUE(eventually([&] { return home.log_has("sign-in: no sign-in attempt is waiting"); })) << home.log();
    EXPECT_TRUE(eventually([&] { return shell.window_address("home").has_value(); }));
    // The notice follows the home window; wait for it rather than catch the moment between.
    nlohmann::json opened;
    EXPECT_TRUE(eventually([&] {
        opened = shell.control("GET", "/shell/opened").body;
        return !opened["notifications"].empty();
    }));
    ASSERT_EQ(opened["notifications"].size(), 1u) << opened.dump();
    // In the person's words: the catalogue's text of the failure, not the log's.
    EXPECT_EQ(opened["notifications"][0]["body"], "That sign-in has expired. Sign in again from velto.");

    // The same link again from a second start leaves no trace; another one is ignored (not at start).
    EXPECT_EQ(run_to_end(kVelto, {kLink}, home.env), 0);
    EXPECT_EQ(run_to_end(kVelto, {kOtherLink}, home.env), 0);
    ASSERT_TRUE(eventually([&] { return home.log_has("sign-in callback ignored"); })) << home.log();
    const std::string log = home.log();
    EXPECT_EQ(count(log, "sign-in: no sign-in attempt is waiting"), 1u) << log;
    EXPECT_EQ(count(log, "sign-in callback ignored"), 1u) << log;
    EXPECT_EQ(shell.control("GET", "/shell/opened").body["notifications"].size(), 1u);
    EXPECT_EQ(log.find("code=c1"), std::string::npos) << "a callback's code never reaches the log";

    EXPECT_EQ(shell.control("POST", "/shell/tray/menu/quit").status, 200);
    EXPECT_EQ(velto.wait(), 0);
}

// A sign-in under way is finished only by a link of exactly the form it gave out: a user-info part
// or a port on the sign-in host is another address, ignored without calling the service.
TEST(SignInCallbackTest, OnlyTheBareSignInHostFinishesAStartedSignIn) {
    VeltoHome home;
    auto& service = home.serve_sign_in();
    ChildProcess velto(kVelto, {}, home.env);
    DevShellClient shell(velto);
    ASSERT_TRUE(shell.ok());
    const std::string begin = std::string("/v1/auth/oidc/") + kSignInConnection + "/begin";
    const std::string exchange = std::string("/v1/auth/oidc/") + kSignInConnection + "/callback";
    ASSERT_TRUE(eventually([&] { return service.requests_to("POST", begin).size() == 1; })) << home.log();

    const std::string tail = std::string("/sso-callback/") + kSignInConnection + "?code=c9&state=st-1";
    for (const char* authority : {"evil@signin", "signin:8080", "signin:", "@signin"})
        EXPECT_EQ(run_to_end(kVelto, {std::string("com.velto.dictation://") + authority + tail}, home.env), 0);
    ASSERT_TRUE(eventually([&] { return count(home.log(), "sign-in callback ignored") == 4; })) << home.log();
    EXPECT_TRUE(service.requests_to("POST", exchange).empty());

    // The exact form goes on to the code exchange.
    EXPECT_EQ(run_to_end(kVelto, {"com.velto.dictation://signin" + tail}, home.env), 0);
    ASSERT_TRUE(eventually([&] { return service.requests_to("POST", exchange).size() == 1; })) << home.log();

    EXPECT_EQ(shell.control("POST", "/shell/tray/menu/quit").status, 200);
    EXPECT_EQ(velto.wait(), 0);
}

}  // namespace
}  // namespace velto::test::sign_in_callback_test
