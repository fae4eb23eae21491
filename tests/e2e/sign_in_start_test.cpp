// The browser sign-in begun by the real velto with nobody signed in: by itself at start, and from
// the tray's sign-in entry. The service is the test's own on 127.0.0.1; the dev shell keeps the
// addresses velto asked the system to open instead of opening a browser.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/support/child_process.h"
#include "tests/support/dev_shell_client.h"
#include "tests/support/velto_home.h"

namespace velto::test::sign_in_start_test {
namespace {

using nlohmann::json;
const std::string kVelto = velto_binary();
const std::string kBegin = std::string("/v1/auth/oidc/") + kSignInConnection + "/begin";

TEST(SignInStartTest, ASignedOutStartAndTheTrayEntryBeginTheBrowserSignIn) {
    VeltoHome home;
    auto& service = home.serve_sign_in();
    const std::string single = single_sign_in_mode(service.base_url());
    const std::string address_only = address_first_mode(service.base_url());
    // The start and the tray's first sign-in find one connection; the second, a server that wants the address.
    service.on("GET", "/v1/auth/mode",
               std::vector{ScriptedResponse::json(200, single), ScriptedResponse::json(200, single),
                           ScriptedResponse::json(200, address_only)});
    ChildProcess velto(kVelto, {}, home.env);
    DevShellClient shell(velto);
    ASSERT_TRUE(shell.ok());
    const auto opened = [&] { return shell.control("GET", "/shell/opened").body; };
    const std::string login = service.base_url() + "/login";

    // At start: the home window, and the sign-in page opened in the browser, with the app's deep link to return to.
    ASSERT_TRUE(eventually([&] { return opened()["urls"].size() == 1; })) << home.log();
    EXPECT_EQ(opened()["urls"][0], login);
    EXPECT_TRUE(eventually([&] { return shell.window_address("home").has_value(); }));
    const auto begins = service.requests_to("POST", kBegin);
    ASSERT_EQ(begins.size(), 1u);
    EXPECT_EQ(json::parse(begins[0].body)["redirectUri"],
              std::string("com.velto.dictation://signin/sso-callback/") + kSignInConnection);
    EXPECT_TRUE(home.log_has("start: signed out, the browser sign-in begins"));
    EXPECT_FALSE(home.log_has("the browser sign-in: not in this build yet")) << home.log();
    EXPECT_EQ(opened()["notifications"].size(), 0u) << opened().dump();

    // The tray's entry: a second sign-in page.
    EXPECT_EQ(shell.control("POST", "/shell/tray/menu/signin").status, 200);
    ASSERT_TRUE(eventually([&] { return opened()["urls"].size() == 2; })) << home.log();
    EXPECT_EQ(service.requests_to("POST", kBegin).size(), 2u);
    EXPECT_EQ(opened()["notifications"].size(), 0u);

    // Once more, when the server signs people in only by their address: no page, the home window
    // and a notice that says where to sign in.
    EXPECT_EQ(shell.control("POST", "/shell/tray/menu/signin").status, 200);
    ASSERT_TRUE(eventually([&] { return opened()["notifications"].size() == 1; })) << home.log();
    EXPECT_NE(opened()["notifications"][0]["body"].get<std::string>().find("work email address"), std::string::npos);
    EXPECT_EQ(opened()["urls"].size(), 2u);
    EXPECT_EQ(service.requests_to("POST", kBegin).size(), 2u);
    for (const auto& request : service.requests()) EXPECT_NE(request.path, "/v1/me") << "nobody was signed in";

    EXPECT_EQ(shell.control("POST", "/shell/tray/menu/quit").status, 200);
    EXPECT_EQ(velto.wait(), 0);
}

}  // namespace
}  // namespace velto::test::sign_in_start_test
