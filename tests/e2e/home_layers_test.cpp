// The home page over the web window, against the real velto: with Ann's web window open the tray's
// Open shows the home page as a layer of that window (built once, raised the next time, with the
// home window's commands and no home window beside it); a sign-out empties the web profile and
// opens the gate; a run killed in the middle of a clear leaves its marker, and the next start
// removes the profile folder before any window; closing the home window tells once, for good, that
// velto keeps running.
#include <gtest/gtest.h>

#include <signal.h>

#include <thread>

#include "tests/support/signed_in_run.h"

namespace velto::test {
namespace {

using nlohmann::json;
const std::string kAppCodes = "/v1/auth/web-session/app-codes";
const std::string kStillRunning = "velto is still running. You'll find it in the taskbar corner (system tray).";

class HomeLayersTest : public SignedInRun {
protected:
    HomeLayersTest() : SignedInRun("") {
        web.on("HEAD", "/", ScriptedResponse::json(200, ""));
        home.env["VELTO_WEB_URL"] = web.base_url();
        service.on("POST", kAppCodes, ScriptedResponse::json(200, R"({"code":"code-7"})"));
    }
    std::optional<json> window(DevShellClient& shell, const std::string& label) {
        for (const auto& w : shell.windows())
            if (w.value("label", "") == label) return w;
        return std::nullopt;
    }
    // Ann's web window, past its hand-over.
    // The end of the sign-in opens it (an "open velto" then would close it and open it anew): the
    // window is asked for only when none came.
    void open_web_window(DevShellClient& shell) {
        const std::string handover = web.base_url() + "/sign-in/app-handover?code=code-7";
        const auto at_handover = [&] {
            return shell.control("GET", "/shell/window/velto/webview").body.value("url", "") == handover;
        };
        if (!eventually(at_handover, std::chrono::seconds(10))) command(shell, "open_web", {{"path", "/notes/7"}});
        ASSERT_TRUE(eventually(at_handover)) << log();
        ASSERT_EQ(
            shell.control("POST", "/shell/window/velto/navigate", json{{"url", web.base_url() + "/notes/7"}}.dump())
                .body,
            json({{"allowed", true}}));
    }
    std::size_t told(DevShellClient& shell, const std::string& body) {
        std::size_t n = 0;
        const auto opened = shell.control("GET", "/shell/opened").body;
        for (const auto& note : opened["notifications"]) n += note.value("body", "") == body ? 1 : 0;
        return n;
    }
    std::filesystem::path profile() const { return data() / "EBWebView"; }

    FakeHttpService web;
};

TEST_F(HomeLayersTest, TheHomeShowsOverTheWebWindowAndASignOutEmptiesTheProfile) {
    ChildProcess velto(velto_binary(), {}, home.env);
    DevShellClient shell(velto);
    ready(shell);
    open_web_window(shell);
    // The web window was dressed and placed: centred on the 1920 x 1040 work area.
    const auto web_window = window(shell, "velto");
    ASSERT_TRUE(web_window);
    EXPECT_EQ((*web_window)["titleBar"], json({{"caption", "#F6F5F1"}, {"text", "#2B2D31"}, {"border", "#E3E2DF"}}));
    EXPECT_EQ((*web_window)["place"]["width"], 1296);
    EXPECT_EQ((*web_window)["place"]["x"], (1920 - 1296) / 2);

    ASSERT_EQ(shell.control("POST", "/shell/tray/menu/signout").status, 200);
    ASSERT_TRUE(eventually([&] { return window(shell, "home-notice").has_value(); })) << log();
    const auto layer = *window(shell, "home-notice");
    EXPECT_EQ(layer["parent"], "velto");
    EXPECT_EQ(layer["initScripts"], json::array({"document.documentElement.classList.add('notice-page')"}));
    EXPECT_EQ(layer["layer"]["position"], json::array({0, 0}));
    EXPECT_FALSE(window(shell, "home").has_value());
    // The layer's page has the home window's commands; the web page under it does not.
    const auto status = shell.invoke("home-notice", "status", json::object());
    EXPECT_EQ(status.status, 200) << status.body.dump();
    EXPECT_EQ(status.body["ok"].value("signedIn", false), true) << status.body.dump();
    const auto from_web = shell.control("POST", "/shell/window/velto/invoke/status",
                                        json{{"origin", web.base_url()}, {"args", json::object()}}.dump());
    EXPECT_NE(from_web.status, 200);

    // Again: the layer is raised and told, not built anew.
    ASSERT_EQ(shell.control("POST", "/shell/tray/menu/signout").status, 200);
    ASSERT_TRUE(eventually([&] {
        const auto events = shell.window_route("home-notice", "GET", "events").body;
        for (const auto& e : events)
            if (e.value("event", "") == "sign-out-question") return true;
        return false;
    })) << log();
    std::size_t layers = 0;
    for (const auto& w : shell.windows()) layers += w.value("label", "") == "home-notice" ? 1 : 0;
    EXPECT_EQ(layers, 1u);

    // Sign-out from the layer: the profile's jar is emptied, the marker goes, the gate is open.
    ASSERT_TRUE(std::filesystem::exists(profile() / "cookies.json"));
    // Nothing to ask about: the first call signs out.
    const auto out = shell.invoke("home-notice", "sign_out", json::object());
    EXPECT_EQ(out.status, 200) << out.body.dump() << log();
    ASSERT_TRUE(eventually([&] { return !window(shell, "velto").has_value(); })) << log();
    ASSERT_TRUE(eventually([&] { return !std::filesystem::exists(profile() / "cookies.json"); })) << log();
    EXPECT_FALSE(std::filesystem::exists(data() / "web-profile-clear.pending"));
    EXPECT_FALSE(log_has("the clear did not finish"));
    quit(shell, velto);
}

TEST_F(HomeLayersTest, ARunKilledMidClearLeavesItsMarkerAndTheNextStartRemovesTheProfile) {
    {
        ChildProcess velto(velto_binary(), {}, home.env);
        DevShellClient shell(velto);
        ready(shell);
        open_web_window(shell);
        ASSERT_TRUE(std::filesystem::exists(profile() / "cookies.json"));
        // The next clear never reports: the sign-out waits for it while the run is cut off.
        ASSERT_EQ(shell.control("POST", "/shell/profile-clear", json{{"next", "silent"}}.dump()).status, 200);
        const json question = command(shell, "sign_out");
        std::thread sign_out([&] { (void)shell.invoke("home", "sign_out", {{"confirm", question}}); });
        const bool marked = eventually([&] { return std::filesystem::exists(data() / "web-profile-clear.pending"); });
        ::kill(velto.pid(), SIGKILL);
        sign_out.join();
        ASSERT_TRUE(marked) << log();
        EXPECT_TRUE(velto.wait().has_value());
    }
    ASSERT_TRUE(std::filesystem::exists(profile()));
    ChildProcess velto(velto_binary(), {}, home.env);
    DevShellClient shell(velto);
    ASSERT_TRUE(eventually([&] { return window(shell, "home").has_value(); })) << log();
    EXPECT_FALSE(std::filesystem::exists(profile()));
    EXPECT_FALSE(std::filesystem::exists(data() / "web-profile-clear.pending"));
    quit(shell, velto);
}

// A clear the browser refuses is logged with the request's own line: a new web window whose cookies
// stay is given up; a sign-out whose clear fails says that it did not finish, and the clear after
// the change of person opens the gate again.
TEST_F(HomeLayersTest, ARefusedClearIsLoggedAndALaterClearOpensTheGate) {
    ChildProcess velto(velto_binary(), {}, home.env);
    DevShellClient shell(velto);
    ready(shell);
    const std::string refused = "the dev shell was told to fail this clear";
    // The window the end of the sign-in opens clears its cookies first, with a clear that succeeds.
    (void)eventually(
        [&] {
            return shell.control("GET", "/shell/window/velto/webview").body.value("url", "") ==
                   web.base_url() + "/sign-in/app-handover?code=code-7";
        },
        std::chrono::seconds(10));
    ASSERT_EQ(shell.control("POST", "/shell/profile-clear", json{{"next", "fail"}}.dump()).status, 200);
    command(shell, "open_web", {{"path", "/notes/7"}});
    ASSERT_TRUE(eventually([&] { return log_has("web profile: WebView2 did not clear the cookies: " + refused); }))
        << log();
    EXPECT_TRUE(eventually([&] { return !window(shell, "velto").has_value(); })) << log();

    ASSERT_EQ(shell.control("POST", "/shell/profile-clear", json{{"next", "fail"}}.dump()).status, 200);
    const json question = command(shell, "sign_out");
    (void)shell.invoke("home", "sign_out", {{"confirm", question}});
    ASSERT_TRUE(eventually([&] { return log_has("web profile: WebView2 did not clear it: " + refused); })) << log();
    EXPECT_TRUE(eventually([&] { return log_has("web profile: the clear did not finish; the next start deletes it"); }))
        << log();
    // The clear that follows the change of person finishes: the later generation opens the gate.
    EXPECT_TRUE(eventually([&] { return !std::filesystem::exists(data() / "web-profile-clear.pending"); })) << log();
    quit(shell, velto);
}

TEST_F(HomeLayersTest, ClosingTheHomeWindowTellsOnceThatVeltoKeepsRunningAlsoAfterARestart) {
    for (int run = 0; run < 2; ++run) {
        ChildProcess velto(velto_binary(), {}, home.env);
        DevShellClient shell(velto);
        ASSERT_TRUE(eventually([&] { return window(shell, "home").has_value(); })) << log();
        const auto home_window = *window(shell, "home");
        EXPECT_EQ(home_window["initScripts"], json::array({"document.documentElement.classList.add('notice-page')"}));
        EXPECT_EQ(home_window["titleBar"]["caption"], "#F6F5F1");
        for (int close = 0; close < 2; ++close) {
            EXPECT_EQ(shell.control("POST", "/shell/window/home/close").status, 200);
            ASSERT_TRUE(eventually([&] { return !window(shell, "home").value().value("visible", true); }));
            (void)shell.control("POST", "/shell/tray/menu/open");
            ASSERT_TRUE(eventually([&] { return window(shell, "home").value().value("visible", false); }));
        }
        EXPECT_EQ(told(shell, kStillRunning), run == 0 ? 1u : 0u) << run;
        quit(shell, velto);
    }
}

}  // namespace
}  // namespace velto::test
