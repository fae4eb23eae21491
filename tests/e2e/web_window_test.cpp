// The web application's window against the real velto: Ann, signed in, opens the web application at
// a page and the window "velto" arrives at the hand-over page with the one-time code in its address
// and the binding cookie in its profile; an open window moves to the next page without a second
// hand-over; a silent web application or a refused code opens nothing.
#include <gtest/gtest.h>

#include "core/base/encoding.h"
#include "tests/support/signed_in_run.h"

namespace velto::test::web_window_test {
namespace {

using nlohmann::json;
const std::string kAppCodes = "/v1/auth/web-session/app-codes";

class WebWindowTest : public SignedInRun {
protected:
    WebWindowTest() : SignedInRun("") {
        web.on("HEAD", "/", ScriptedResponse::json(200, ""));
        home.env["VELTO_WEB_URL"] = web.base_url();
    }
    json webview(DevShellClient& shell) { return SignedInRun::webview(shell, "velto"); }
    json arrives(DevShellClient& shell, const std::string& url) { return SignedInRun::arrives(shell, "velto", url); }
    std::size_t codes_asked() const { return service.requests_to("POST", kAppCodes).size(); }

    FakeHttpService web;
};

TEST_F(WebWindowTest, AnnOpensTheWebApplicationAlreadySignedIn) {
    service.on("POST", kAppCodes, ScriptedResponse::json(200, R"({"code":"code-7"})"));
    ChildProcess velto(velto_binary(), {}, home.env);
    DevShellClient shell(velto);
    ready(shell);

    const std::string target = web.base_url() + "/notes/7?tab=summary#top";
    // The end of the sign-in opens it at the web application's start.
    auto record = arrives(shell, web.base_url() + "/sign-in/app-handover?code=code-7");
    ASSERT_EQ(record["initScripts"].size(), 6u);
    EXPECT_EQ(record["initScripts"][0],
              "if (location.origin === \"" + web.base_url() + "\") window.__VELTO_SHELL__ = \"windows\";");
    EXPECT_EQ(record["initScripts"][1], "window.__VELTO_WINDOWS_APP__ = true;");
    EXPECT_TRUE(record["initScripts"][3].get<std::string>().starts_with(
        "(function(){if(window.top!==window||location.origin!==\"" + web.base_url() + "\")return;var picker="));
    // The Your velto layer and the pages' desktop functions, for the web application's origin only.
    EXPECT_NE(record["initScripts"][4].get<std::string>().find("var origin = \"" + web.base_url() + "\";"),
              std::string::npos);
    EXPECT_TRUE(record["initScripts"][5].get<std::string>().starts_with(
        "if (window.top === window && location.origin === \"" + web.base_url() + "\") { "));
    EXPECT_EQ(record["size"], json::array({1280, 840}));
    // The window shows once its page is set.
    EXPECT_TRUE(eventually([&] { return webview(shell)["visible"] == true; })) << webview(shell).dump();
    ASSERT_EQ(record["cookies"].size(), 1u) << record.dump();
    const auto cookie = record["cookies"][0];
    EXPECT_EQ(cookie["name"], "velto_app_bind");
    EXPECT_EQ(cookie["path"], "/sign-in/app-handover");
    EXPECT_EQ(cookie["domain"], "127.0.0.1");
    EXPECT_EQ(cookie["httpOnly"], true);

    ASSERT_EQ(codes_asked(), 1u);
    const auto asked = service.requests_to("POST", kAppCodes)[0];
    EXPECT_EQ(asked.header("authorization"), "Bearer token-from-the-browser");
    const auto body = json::parse(asked.body);
    EXPECT_EQ(body["bindingHash"], core::base::sha256_hex(cookie["value"].get<std::string>()));
    EXPECT_TRUE(body["returnTo"].get<std::string>().starts_with(web.base_url())) << body.dump();
    for (const std::string& secret :
         {std::string("code-7"), cookie["value"].get<std::string>(), std::string("token-from-the-browser")})
        EXPECT_FALSE(log_has(secret)) << secret;

    // The hand-over page sends the window on; from then on the window is Ann's, and a page asked
    // for opens in it without a second hand-over.
    EXPECT_EQ(shell.control("POST", "/shell/window/velto/navigate", json{{"url", web.base_url() + "/"}}.dump()).body,
              json({{"allowed", true}}));
    arrives(shell, web.base_url() + "/");
    command(shell, "open_web", {{"path", "/notes/7?tab=summary#top"}});
    arrives(shell, target);
    EXPECT_EQ(shell.control("POST", "/shell/window/velto/title", json{{"title", "127.0.0.1"}}.dump()).body,
              json({{"title", "velto"}}));
    // A page's title reaches the title bar without controls, line breaks or direction marks.
    EXPECT_EQ(
        shell.control("POST", "/shell/window/velto/title", json{{"title", "Notes\a\x1b\r\nDone\u202Efdp"}}.dump()).body,
        json({{"title", "Notes  Donefdp"}}));

    // Again with a path: the open window goes there, without a second code.
    command(shell, "open_web", {{"path", "/notes/8"}});
    arrives(shell, web.base_url() + "/notes/8");
    EXPECT_EQ(codes_asked(), 1u);

    // With input the page has not saved, only the page's router moves.
    const auto unsaved = shell.control("POST", "/shell/window/velto/invoke/set_unsaved_input",
                                       json{{"origin", web.base_url()}, {"args", {{"dirty", true}}}}.dump());
    EXPECT_EQ(unsaved.status, 200) << unsaved.body.dump();
    command(shell, "open_web", {{"path", "/notes/9"}});
    // The router's move is one of the scripts the window ran (beside its own, such as the import's
    // progress on each page load).
    const auto routed = [&] {
        const auto seen = webview(shell);
        for (const auto& script : seen["scriptsRun"])
            if (script.get<std::string>().find("/notes/9") != std::string::npos) return true;
        return false;
    };
    ASSERT_TRUE(eventually(routed)) << webview(shell).dump();
    record = webview(shell);
    EXPECT_EQ(record["url"], web.base_url() + "/notes/8");
    EXPECT_EQ(codes_asked(), 1u);
}

TEST_F(WebWindowTest, ASilentWebApplicationOrARefusedCodeOpensNoWindow) {
    service.on("POST", kAppCodes, ScriptedResponse::json(503, R"({"error":"unavailable"})"));
    ChildProcess velto(velto_binary(), {}, home.env);
    DevShellClient shell(velto);
    ready(shell);
    const auto has_velto = [&] {
        for (const auto& w : shell.windows())
            if (w.value("label", "") == "velto") return true;
        return false;
    };
    const auto told = [&] {
        std::size_t n = 0;
        const json opened = shell.control("GET", "/shell/opened").body;
        for (const auto& note : opened["notifications"])
            if (note.value("body", "") == "velto couldn't open the window. Try again.") ++n;
        return n;
    };

    // The code is refused with 503 (the end of the sign-in asked for one): no second ask, the
    // window is given up and the person told once; the same for the next opening.
    ASSERT_TRUE(eventually([&] { return told() == 1; })) << log();
    EXPECT_EQ(codes_asked(), 1u);
    command(shell, "open_web", json::object());
    ASSERT_TRUE(eventually([&] { return told() == 2; })) << log();
    EXPECT_EQ(codes_asked(), 2u);
    EXPECT_FALSE(has_velto());

    // The web application does not answer: no code is asked for, no window, velto is offline.
    web.stop();
    command(shell, "open_web", json::object());
    ASSERT_TRUE(eventually([&] { return command(shell, "status").value("offline", false); })) << log();
    EXPECT_EQ(codes_asked(), 2u);
    EXPECT_FALSE(has_velto());
    EXPECT_EQ(told(), 2u);
}

}  // namespace
}  // namespace velto::test::web_window_test
