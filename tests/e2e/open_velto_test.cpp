// Every "open velto" of the real velto opens the web application's window at the origin of this
// run: the end of the sign-in, the tray's "Open velto", "Notes" and "Settings…"; the dev shell lists
// that window like any other. With the web application silent, the home page comes up out of its
// notice mode with the offline banner, and the web window follows once the web application answers.
#include <gtest/gtest.h>

#include "tests/support/signed_in_run.h"

namespace velto::test::open_velto_test {
namespace {

using nlohmann::json;
const std::string kAppCodes = "/v1/auth/web-session/app-codes";

class OpenVeltoTest : public SignedInRun {
protected:
    OpenVeltoTest() : SignedInRun("") {
        service.on("POST", kAppCodes, ScriptedResponse::json(200, R"({"code":"code-7"})"));
    }
    void serve_web_app(FakeHttpService& web) {
        web.on("HEAD", "/", ScriptedResponse::json(200, ""));
        home.env["VELTO_WEB_URL"] = web.base_url();
    }
    std::size_t codes_asked() const { return service.requests_to("POST", kAppCodes).size(); }
    json window(DevShellClient& shell, const std::string& label) {
        for (const auto& w : shell.windows())
            if (w.value("label", "") == label) return w;
        return nullptr;
    }
};

TEST_F(OpenVeltoTest, TheSignInsEndAndTheTraysItemsOpenTheWebApplication) {
    FakeHttpService web;
    serve_web_app(web);
    ChildProcess velto(velto_binary(), {}, home.env);
    DevShellClient shell(velto);
    ready(shell);
    if (HasFatalFailure()) return;

    // The end of the sign-in: the web window, handed over at the web application's origin.
    const std::string handover = web.base_url() + "/sign-in/app-handover?code=code-7";
    arrives(shell, "velto", handover);
    EXPECT_TRUE(eventually([&] { return webview(shell, "velto")["visible"] == true; })) << log();
    EXPECT_EQ(codes_asked(), 1u);
    // Listed like every other window, with a page address of its own.
    const auto listed = window(shell, "velto");
    ASSERT_TRUE(listed.is_object()) << shell.windows().dump();
    EXPECT_FALSE(listed.value("address", "").empty()) << listed.dump();

    // The hand-over page sends the window on; from then on it is Ann's.
    EXPECT_EQ(shell.control("POST", "/shell/window/velto/navigate", json{{"url", web.base_url() + "/"}}.dump()).body,
              json({{"allowed", true}}));
    arrives(shell, "velto", web.base_url() + "/");

    // "Settings…" moves the open window to the settings, without a second hand-over.
    ASSERT_EQ(shell.click_tray("settings"), 200);
    arrives(shell, "velto", web.base_url() + "/settings");
    // "Open velto" brings it forward where it is; "Notes" opens it at the notes, the start.
    ASSERT_EQ(shell.click_tray("open"), 200);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(webview(shell, "velto").value("url", ""), web.base_url() + "/settings");
    ASSERT_EQ(shell.click_tray("home"), 200);
    arrives(shell, "velto", web.base_url() + "/");
    EXPECT_EQ(codes_asked(), 1u);
    EXPECT_FALSE(log_has("no window opened")) << log();
    EXPECT_FALSE(command(shell, "status").value("offline", true));
}

TEST_F(OpenVeltoTest, ASilentWebApplicationShowsTheHomeThenTheWebWindowWhenItAnswers) {
    std::optional<FakeHttpService> web(std::in_place);
    const int port = web->port();
    serve_web_app(*web);
    web->stop();
    ChildProcess velto(velto_binary(), {}, home.env);
    DevShellClient shell(velto);
    ready(shell);
    if (HasFatalFailure()) return;

    // The end of the sign-in finds no web application: the home page as the home, offline.
    ASSERT_TRUE(eventually([&] { return command(shell, "status").value("offline", false); })) << log();
    const auto status = command(shell, "status");
    EXPECT_EQ(status["noticePage"], false) << status.dump();
    EXPECT_TRUE(eventually([&] {
        const auto home_window = window(shell, "home");
        return home_window.is_object() && home_window.value("visible", false);
    })) << shell.windows().dump();
    EXPECT_TRUE(window(shell, "velto").is_null());
    EXPECT_EQ(codes_asked(), 0u);

    // The web application answers again: the web window comes.
    web.reset();
    std::optional<FakeHttpService> back;
    ASSERT_TRUE(eventually([&] {
        try {
            back.emplace(port);
            return true;
        } catch (const std::exception&) {
            return false;
        }
    })) << "port "
        << port;
    back->on("HEAD", "/", ScriptedResponse::json(200, ""));
    arrives(shell, "velto", back->base_url() + "/sign-in/app-handover?code=code-7");
    EXPECT_EQ(codes_asked(), 1u);
}

}  // namespace
}  // namespace velto::test::open_velto_test
