// Signing out in the web application again and again, against the real velto: Ann has a dictation
// in her history, so each sign-out asks on the home page; she says no to the tray's (asked on the
// home page's layer over the web window) and to the web's, opens velto again and signs out in the
// web once more. Every web sign-out brings the
// question to a home window she sees, never to the home page in the web window that stepped aside,
// however many came before; her last yes signs her out.
#include <gtest/gtest.h>

#include <chrono>

#include "tests/support/signed_in_run.h"

namespace velto::test::web_sign_out_again_test {
namespace {

using nlohmann::json;
const std::string kAppCodes = "/v1/auth/web-session/app-codes";
const std::string kAsks = "web window: signed out in the web; the app asks on the home page";

class WebSignOutAgainTest : public SignedInRun {
protected:
    WebSignOutAgainTest() : SignedInRun("see you on wednesday") {
        web.on("HEAD", "/", ScriptedResponse::json(200, ""));
        home.env["VELTO_WEB_URL"] = web.base_url();
        service.on("POST", kAppCodes, ScriptedResponse::json(200, R"({"code":"code-7"})"));
        service.on("POST", "/v1/me/sessions/current/sign-out", ScriptedResponse::json(204, ""));
    }
    json web_window(DevShellClient& shell) { return shell.control("GET", "/shell/window/velto/webview").body; }
    bool navigates(DevShellClient& shell, const std::string& url) {
        const auto r = shell.control("POST", "/shell/window/velto/navigate", json{{"url", url}}.dump());
        EXPECT_EQ(r.status, 200) << r.body.dump();
        return r.body.value("allowed", false);
    }
    // The home page shows: its own window, or its layer over a web window that shows.
    bool home_shows(DevShellClient& shell) {
        const auto windows = shell.windows();
        for (const auto& w : windows) {
            const auto label = w.value("label", "");
            if (label == "home" && w.value("visible", false)) return true;
            if (label == "home-notice")
                for (const auto& parent : windows)
                    if (parent.value("label", "") == w.value("parent", "") && parent.value("visible", false))
                        return true;
        }
        return false;
    }
    // The window holding the home page's layer; empty when there is none.
    std::string home_layer_in(DevShellClient& shell) {
        for (const auto& w : shell.windows())
            if (w.value("label", "") == "home-notice" && w["parent"].is_string()) return w["parent"];
        return "";
    }
    static std::uint64_t now_ms() {
        return static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count());
    }

    FakeHttpService web;
};

TEST_F(WebSignOutAgainTest, EveryWebSignOutAsksHoweverManyCameBefore) {
    settings(json{{"speechMode", "server"}, {"shortcut", "Ctrl+Win"}, {"language", "en"}});
    ChildProcess velto(velto_binary(), {}, home.env);
    DevShellClient shell(velto);
    ready(shell);
    if (HasFatalFailure()) return;
    const std::size_t dictated = count_in_log("indicator: done");
    dictate(shell, "see you on wednesday");
    ASSERT_TRUE(eventually([&] { return count_in_log("indicator: done") > dictated; })) << log();

    json question;
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE("web sign-out " + std::to_string(round));
        // Open velto: the web window shows the web application.
        ASSERT_EQ(command(shell, "open_web", {{"path", "/notes/7"}}), nullptr) << log();
        ASSERT_TRUE(eventually([&] {
            const auto w = web_window(shell);
            return w.value("visible", false) && w.value("url", "").starts_with(web.base_url());
        })) << web_window(shell).dump()
            << log();
        ASSERT_TRUE(navigates(shell, web.base_url() + "/notes/7")) << log();
        // The tray's Sign out first: its question comes as the home page's layer over the web window,
        // and Ann says no there too; the layer stays over the page.
        ASSERT_EQ(shell.control("POST", "/shell/tray/menu/signout").status, 200);
        ASSERT_TRUE(eventually([&] { return home_layer_in(shell) == "velto"; })) << shell.windows().dump();
        const auto layer_asks = [&](const json& args) {
            return shell.invoke("home-notice", "sign_out", args).body["ok"];
        };
        ASSERT_TRUE(layer_asks({{"question", true}}).value("ask", false));
        EXPECT_EQ(layer_asks({{"cancel", true}}).value("ask", true), false);

        EXPECT_FALSE(navigates(shell, web.base_url() + "/sign-in?signed_out=" + std::to_string(now_ms())));
        ASSERT_TRUE(eventually([&] { return count_in_log(kAsks) == static_cast<std::size_t>(round); })) << log();
        // The web window steps aside, and the question is the home window's, which shows: no home
        // page is left in the hidden window to take the question where nobody sees it.
        ASSERT_TRUE(eventually([&] { return home_shows(shell); })) << shell.windows().dump();
        EXPECT_FALSE(web_window(shell).value("visible", true));
        EXPECT_EQ(home_layer_in(shell), "") << shell.windows().dump();
        EXPECT_TRUE(command(shell, "status").value("signOutQuestion", false));
        question = command(shell, "sign_out", {{"question", true}});
        ASSERT_TRUE(question.value("ask", false)) << question.dump();
        EXPECT_EQ(question["historyItems"], 1);
        if (round == 3) break;
        // No: Ann stays signed in, and the tray still offers the sign-out.
        EXPECT_EQ(command(shell, "sign_out", {{"cancel", true}}).value("ask", true), false);
        EXPECT_EQ(command(shell, "status").value("signedIn", false), true);
    }
    const json done = command(shell, "sign_out", {{"confirm", question}});
    EXPECT_EQ(done.value("ask", true), false) << done.dump();
    EXPECT_EQ(command(shell, "status").value("signedIn", true), false);
}

}  // namespace
}  // namespace velto::test::web_sign_out_again_test
