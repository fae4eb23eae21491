// What the web window does with what its page asks, against the real velto: Ann, signed in, has the
// web application open; a link to another site opens in her browser while the window keeps its page,
// attachments the page saves from its blobs open (an image) or are shown in their folder (a table),
// a download from another site goes to the browser, new windows never open, and the web application
// signing out asks on the home page whether velto signs out too, once per sign-out.
#include <gtest/gtest.h>

#include <chrono>

#include "tests/support/signed_in_run.h"

namespace velto::test::web_window_rules_test {
namespace {

using nlohmann::json;
const std::string kAppCodes = "/v1/auth/web-session/app-codes";

class WebWindowRulesTest : public SignedInRun {
protected:
    WebWindowRulesTest() : SignedInRun("") {
        web.on("HEAD", "/", ScriptedResponse::json(200, ""));
        home.env["VELTO_WEB_URL"] = web.base_url();
        service.on("POST", kAppCodes, ScriptedResponse::json(200, R"({"code":"code-7"})"));
    }
    json webview(DevShellClient& shell) { return shell.control("GET", "/shell/window/velto/webview").body; }
    json opened(DevShellClient& shell) { return shell.control("GET", "/shell/opened").body; }
    // The end of the sign-in opens the window at the hand-over page; an "open velto" while it is
    // on its way would close that window and open it anew, so one is asked for only when none came.
    bool window_opened(DevShellClient& shell) {
        const std::string handover = web.base_url() + "/sign-in/app-handover?code=code-7";
        const auto at_handover = [&] { return webview(shell).value("url", "") == handover; };
        if (!eventually(at_handover, std::chrono::seconds(10))) command(shell, "open_web", {{"path", "/notes/7"}});
        return eventually(at_handover);
    }
    bool navigates(DevShellClient& shell, const std::string& url) {
        const auto r = shell.control("POST", "/shell/window/velto/navigate", json{{"url", url}}.dump());
        EXPECT_EQ(r.status, 200) << r.body.dump();
        return r.body.value("allowed", false);
    }
    // The page downloads the address into `name` in the downloads folder: the path velto gave it,
    // or none when refused. The file is written and the download finishes.
    std::optional<std::string> downloads(DevShellClient& shell, const std::string& url, const std::string& name) {
        return downloads_to(shell, url, (home.downloads() / name).string());
    }
    // The same with the path the page asked for as it is.
    std::optional<std::string> downloads_to(DevShellClient& shell, const std::string& url,
                                            const std::string& asked_path) {
        const auto asked =
            shell.control("POST", "/shell/window/velto/download", json{{"url", url}, {"path", asked_path}}.dump());
        EXPECT_EQ(asked.status, 200) << asked.body.dump();
        if (!asked.body.value("allowed", false)) return std::nullopt;
        const std::string path = asked.body["path"];
        write_text(path, "bytes");
        const auto done = shell.control("POST", "/shell/window/velto/download-finished",
                                        json{{"url", url}, {"path", path}, {"ok", true}}.dump());
        EXPECT_EQ(done.status, 200) << done.body.dump();
        return path;
    }
    static bool has(const json& list, const std::string& item) {
        return std::find(list.begin(), list.end(), json(item)) != list.end();
    }

    FakeHttpService web;
};

TEST_F(WebWindowRulesTest, LinksAttachmentsNewWindowsAndTheWebApplicationsSignOut) {
    ChildProcess velto(velto_binary(), {}, home.env);
    DevShellClient shell(velto);
    ready(shell);
    ASSERT_TRUE(window_opened(shell)) << log();
    ASSERT_TRUE(navigates(shell, web.base_url() + "/notes/7"));

    // Another site: in the browser; the window stays where it was.
    EXPECT_FALSE(navigates(shell, "https://news.example.com/story"));
    EXPECT_TRUE(has(opened(shell)["urls"], "https://news.example.com/story"));
    EXPECT_EQ(webview(shell)["url"], web.base_url() + "/notes/7");

    // Attachments: the page is told to save its blob; the image opens, the table is shown.
    const std::string png = "blob:" + web.base_url() + "/4f1c";
    const std::string csv = "blob:" + web.base_url() + "/77aa";
    EXPECT_FALSE(navigates(shell, png));
    EXPECT_FALSE(navigates(shell, csv));
    // The window's own scripts aside (the import's progress on each page load), two saves ran.
    json scripts = json::array();
    const auto record = webview(shell);
    for (const auto& script : record["scriptsRun"])
        if (script.get<std::string>().find("fetch(\"blob:") != std::string::npos) scripts.push_back(script);
    ASSERT_EQ(scripts.size(), 2u) << webview(shell).dump();
    EXPECT_NE(scripts[0].get<std::string>().find("fetch(\"" + png + "\")"), std::string::npos);
    const auto image = downloads(shell, png, "velto-attachment-1700000000000.png");
    const auto table = downloads(shell, csv, "velto-attachment-1700000000001.csv");
    ASSERT_TRUE(image && table);
    ASSERT_TRUE(eventually([&] { return has(opened(shell)["revealed"], *table); }));
    EXPECT_EQ(opened(shell)["files"], json::array({*image}));

    // A download from another site is not saved; its address goes to the browser.
    EXPECT_FALSE(downloads(shell, "https://files.example.com/x.pdf", "x.pdf"));
    EXPECT_TRUE(has(opened(shell)["urls"], "https://files.example.com/x.pdf"));

    // New windows: mail opens the mail program, a page of the web application shows in the window.
    shell.control("POST", "/shell/window/velto/new-window", json{{"url", "mailto:x@velto.test"}}.dump());
    shell.control("POST", "/shell/window/velto/new-window", json{{"url", web.base_url() + "/notes/9"}}.dump());
    ASSERT_TRUE(eventually([&] { return webview(shell).value("url", "") == web.base_url() + "/notes/9"; }));
    EXPECT_TRUE(has(opened(shell)["urls"], "mailto:x@velto.test"));
    std::size_t velto_windows = 0;
    for (const auto& w : shell.windows()) velto_windows += w.value("label", "").starts_with("velto") ? 1 : 0;
    EXPECT_EQ(velto_windows, 1u);

    // The web application signs out: the home asks, once; the web window steps aside.
    const auto now =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    const std::string marker = web.base_url() + "/sign-in?signed_out=" + std::to_string(now);
    EXPECT_FALSE(navigates(shell, marker));
    EXPECT_TRUE(command(shell, "status").value("signOutQuestion", false));
    EXPECT_FALSE(command(shell, "status").value("signOutQuestion", false));
    ASSERT_TRUE(eventually([&] { return !webview(shell).value("visible", true); })) << log();
    EXPECT_TRUE(log_has("web window: signed out in the web; the app asks on the home page"));
    EXPECT_FALSE(navigates(shell, marker));
    EXPECT_FALSE(command(shell, "status").value("signOutQuestion", false));
    EXPECT_TRUE(log_has("web window: an old sign-out marker came back; left alone"));
}

// What a page of the web window asks is held to what velto allows: a download the page names with
// a path of its own (climbing out, over 255 bytes, turning its text around) lands in the Downloads
// folder under a clean name, and velto runs on; a page of another site the window was sent to has
// no link opened by the opener's link command, while the web application's own page has.
TEST_F(WebWindowRulesTest, ThePagesPathsAndAnotherSitesLinksAreNotTaken) {
    ChildProcess velto(velto_binary(), {}, home.env);
    DevShellClient shell(velto);
    ready(shell);
    ASSERT_TRUE(window_opened(shell)) << log();
    ASSERT_TRUE(navigates(shell, web.base_url() + "/notes/7"));

    const std::string file = web.base_url() + "/files/1";
    const auto climbed = downloads_to(shell, file, (dir.path() / "a" / ".." / ".." / "x.exe").string());
    ASSERT_TRUE(climbed);
    EXPECT_EQ(*climbed, (home.downloads() / "x.exe").string());
    const auto turned = downloads_to(shell, file, "/tmp/report\u202Efdp.exe");
    ASSERT_TRUE(turned);
    EXPECT_EQ(*turned, (home.downloads() / "report_fdp.exe").string());
    const auto long_name = downloads_to(shell, file, "/tmp/" + std::string(300, 'n') + ".pdf");
    ASSERT_TRUE(long_name);
    EXPECT_EQ(*long_name, (home.downloads() / (std::string(251, 'n') + ".pdf")).string());
    ASSERT_TRUE(eventually([&] { return has(opened(shell)["revealed"], *long_name); }));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "x.exe"));

    auto open_link = [&](const std::string& origin) {
        return shell.control(
            "POST", "/shell/window/velto/invoke/plugin:opener|open_url",
            json{{"origin", origin}, {"args", {{"url", "https://links.example.com/" + origin}}}}.dump());
    };
    const auto own = open_link(web.base_url());
    EXPECT_EQ(own.status, 200) << own.body.dump();
    EXPECT_TRUE(has(opened(shell)["urls"], "https://links.example.com/" + web.base_url()));
    // A sign-in provider's page is one the window may show; it opens nothing.
    const std::string provider = "https://accounts.google.com";
    ASSERT_TRUE(navigates(shell, provider + "/signin"));
    const auto foreign = open_link(provider);
    EXPECT_EQ(foreign.status, 400);
    EXPECT_EQ(foreign.body.value("error", ""), "Command plugin:opener|open_url not allowed by ACL");
    EXPECT_FALSE(has(opened(shell)["urls"], "https://links.example.com/" + provider));
    EXPECT_EQ(command(shell, "status").is_object(), true);
}

}  // namespace
}  // namespace velto::test::web_window_rules_test
