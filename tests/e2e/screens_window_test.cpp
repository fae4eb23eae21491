// The screens window against the real velto with local screens on: Ann, signed in, opens her
// interface and the window "velto-local" shows the page from the screens pack on this PC; later
// openings move that one window (through the page's router while it holds unsaved input); a path
// that is not an in-app page opens the start page; nobody signed in gets the home.
#include <gtest/gtest.h>

#include "tests/support/signed_in_run.h"

namespace velto::test {
namespace {

using nlohmann::json;
constexpr const char* kScreens = "velto-local";
constexpr const char* kOrigin = "http://velto.localhost";

class ScreensWindowTest : public SignedInRun {
protected:
    ScreensWindowTest() : SignedInRun("unused") { home.env["VELTO_LOCAL_SCREENS"] = "1"; }

    json webview(DevShellClient& shell) { return SignedInRun::webview(shell, kScreens); }
    json arrives(DevShellClient& shell, const std::string& url) { return SignedInRun::arrives(shell, kScreens, url); }
    std::size_t screens_windows(DevShellClient& shell) {
        std::size_t n = 0;
        for (const auto& w : shell.windows())
            if (w.value("label", "") == kScreens) ++n;
        return n;
    }
};

TEST_F(ScreensWindowTest, AnnOpensHerInterfaceFromThePackOnThisPc) {
    ChildProcess velto(velto_binary(), {}, home.env);
    DevShellClient shell(velto);
    ready(shell);

    // A path that is not an in-app page: the window opens at the start page.
    command(shell, "open_web", {{"path", "//example.com/settings"}});
    auto record = arrives(shell, std::string(kOrigin) + "/");
    ASSERT_GE(record["initScripts"].size(), 2u);
    EXPECT_EQ(record["initScripts"][0], "window.__VELTO_WINDOWS_APP__ = true;");
    EXPECT_EQ(record["size"], json::array({1280, 840}));
    // The window shows once its page is set.
    EXPECT_TRUE(eventually([&] { return webview(shell)["visible"] == true; })) << webview(shell).dump();

    // Its pages come from the pack, with the four headers of a page.
    const auto settings = shell.window_request(kScreens, "GET", "/settings");
    EXPECT_EQ(settings.status, 200);
    EXPECT_NE(settings.body.find("A note to yourself"), std::string::npos);
    EXPECT_EQ(settings.headers.at("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(settings.headers.at("Cache-Control"), "no-store");
    EXPECT_EQ(settings.headers.at("X-Content-Type-Options"), "nosniff");
    EXPECT_TRUE(settings.headers.at("Content-Security-Policy").starts_with("default-src 'self'; script-src 'self'"));
    const auto note = shell.window_request(kScreens, "GET", "/notes/welcome");
    EXPECT_EQ(note.status, 200);
    EXPECT_NE(note.body.find("Note welcome"), std::string::npos);
    EXPECT_EQ(shell.window_request(kScreens, "GET", "/app.js").headers.at("Content-Type"), "text/javascript");

    // Again with a path: the same window goes there.
    command(shell, "open_web", {{"path", "/settings"}});
    arrives(shell, std::string(kOrigin) + "/settings");
    command(shell, "open_web", {{"path", "/notes/welcome?tab=summary"}});
    arrives(shell, std::string(kOrigin) + "/notes/welcome?tab=summary");
    EXPECT_EQ(screens_windows(shell), 1u);

    // With input the page has not saved, only the page's router moves.
    const auto unsaved = shell.control("POST", "/shell/window/velto-local/invoke/set_unsaved_input",
                                       json{{"origin", kOrigin}, {"args", {{"dirty", true}}}}.dump());
    if (unsaved.status == 200) {
        command(shell, "open_web", {{"path", "/settings"}});
        ASSERT_TRUE(eventually([&] { return webview(shell)["scriptsRun"].size() == 1; })) << webview(shell).dump();
        record = webview(shell);
        EXPECT_NE(record["scriptsRun"][0].get<std::string>().find("/settings"), std::string::npos);
        EXPECT_EQ(record["url"], std::string(kOrigin) + "/notes/welcome?tab=summary");
    } else {
        ADD_FAILURE() << "set_unsaved_input from the screens window: " << unsaved.body.dump();
    }
    quit(shell, velto);
}

TEST_F(ScreensWindowTest, NobodySignedInGetsTheHome) {
    ChildProcess velto(velto_binary(), {}, home.env);
    DevShellClient shell(velto);
    ASSERT_TRUE(eventually([&] { return shell.window_address("home").has_value(); })) << log();
    command(shell, "open_web", {{"path", "/settings"}});
    ASSERT_TRUE(eventually([&] { return log_has("local screens window: nobody is signed in; the home shows"); }))
        << log();
    EXPECT_EQ(screens_windows(shell), 0u);
    quit(shell, velto);
}

}  // namespace
}  // namespace velto::test
