#include <gtest/gtest.h>
#include <httplib.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <thread>

#include "platform/dev_shell/cookie_jar.h"
#include "platform/dev_shell/dev_shell.h"
#include "platform/json_object.h"
#include "tests/support/temp_dir.h"

namespace velto::platform::dev_shell {
namespace {

// A dev shell with one web window "velto" whose navigation handler refuses /blocked.
struct WebRun {
    test::TempDir dir;
    std::unique_ptr<Shell> shell;
    std::thread loop;
    std::vector<std::string> loaded;
    std::vector<std::string> invoked;
    std::unique_ptr<httplib::Client> control;
    std::string token;

    WebRun() {
        Builder b({"velto"});
        b.access_check([](const InvokeRequest& call) {
             return call.page == PageKind::Remote;
         }).invoke_handler([this](App&, InvokeRequest call, Responder reply) {
            invoked.push_back(call.window + " " + call.url);
            reply(Json("done"));
            return true;
        });
        testing::internal::CaptureStdout();
        auto built = b.build({"com.velto.test", {}});
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(built.has_value());
        shell = std::move(*built);
        std::smatch m;
        EXPECT_TRUE(std::regex_search(printed, m, std::regex(R"(127\.0\.0\.1:(\d+)/shell/\?token=([0-9a-f]+))")));
        control = std::make_unique<httplib::Client>("127.0.0.1", std::stoi(m[1]));
        token = m[2];
        loop = std::thread([this] { shell->run([](App&, RunEvent&) {}); });
        WebWindowSpec described;
        described.label = "velto";
        described.title = "velto";
        described.data_folder = dir / "EBWebView";
        described.init_scripts = {"one();", "two();"};
        described.handlers.navigation = [](App&, const std::string& url) {
            return url.find("/blocked") == std::string::npos;
        };
        described.handlers.page_load = [this](App&, const std::string& url) { loaded.push_back(url); };
        described.handlers.title_changed = [](App&, const std::string& title) { return "[" + title + "]"; };
        described.handlers.question = [](App&, int kind) { return kind + 40; };
        EXPECT_TRUE(shell->app().create_web_window(described).has_value());
    }
    ~WebRun() {
        shell->app().exit(0);
        loop.join();
    }
    Json post(const std::string& path, const Json& body) {
        auto res = control->Post(path + "?token=" + token, body.dump(), "application/json");
        return res ? parse_json(res->body) : Json();
    }
    Json record() {
        auto res = control->Get("/shell/window/velto/webview?token=" + token);
        return res && res->status == 200 ? parse_json(res->body) : Json();
    }
};

TEST(DevShellWebWindow, ThePageNavigatesByTheApplicationsVerdictAndKeepsTheRecord) {
    WebRun r;
    App& app = r.shell->app();
    EXPECT_TRUE(app.is_web_window("velto"));
    EXPECT_EQ(r.post("/shell/window/velto/navigate", {{"url", "https://web.test/notes"}}), Json({{"allowed", true}}));
    EXPECT_EQ(r.post("/shell/window/velto/navigate", {{"url", "https://web.test/blocked"}}),
              Json({{"allowed", false}}));
    EXPECT_EQ(app.current_url("velto"), "https://web.test/notes");
    EXPECT_EQ(r.loaded, std::vector<std::string>{"https://web.test/notes"});
    EXPECT_EQ(r.post("/shell/window/velto/title", {{"title", "Notes"}}), Json({{"title", "[Notes]"}}));
    EXPECT_EQ(r.post("/shell/window/velto/question", {{"kind", 2}}), Json({{"answer", 42}}));
    EXPECT_TRUE(app.eval_script("velto", "three();"));

    // The application's own navigation goes through the handler too, on the main thread.
    ASSERT_TRUE(app.navigate("velto", "https://web.test/blocked").has_value());
    ASSERT_TRUE(app.navigate("velto", "https://web.test/notes/7").has_value());
    for (int i = 0; i < 200 && app.current_url("velto") != "https://web.test/notes/7"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto rec = r.record();
    EXPECT_EQ(rec["url"], "https://web.test/notes/7");
    EXPECT_EQ(rec["title"], "[Notes]");
    EXPECT_EQ(rec["initScripts"], Json::array({"one();", "two();"}));
    EXPECT_EQ(rec["scriptsRun"], Json::array({"three();"}));
    EXPECT_FALSE(app.navigate("nothing", "https://web.test/").has_value());
}

TEST(DevShellWebWindow, CookiesLiveInAFileOfTheDataFolderThatClearingRemoves) {
    WebRun r;
    App& app = r.shell->app();
    const auto cookie = parse_set_cookie("velto_app_bind=v1; Path=/sign-in/app-handover; Max-Age=90; HttpOnly",
                                         "web.test", std::time(nullptr));
    ASSERT_TRUE(cookie.has_value());
    // A jar an earlier run left readable by others (and its temporary name) is written anew for this
    // user alone: it holds the web sessions.
    namespace fs = std::filesystem;
    const auto file = r.dir / "EBWebView" / kCookieFile;
    fs::create_directories(file.parent_path());
    for (const auto& left : {file, fs::path(file.string() + ".tmp")}) {
        std::ofstream(left) << "[]";
        fs::permissions(
            left, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    }
    ASSERT_TRUE(app.set_cookie("velto", *cookie).has_value());
    ASSERT_TRUE(fs::exists(file));
#ifndef _WIN32
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
#endif
    EXPECT_EQ(app.cookies_for("velto", "http://web.test/sign-in/app-handover?code=1")->size(), 1u);
    EXPECT_TRUE(app.cookies_for("velto", "http://web.test/notes")->empty());
    EXPECT_EQ(r.record()["cookies"][0]["name"], "velto_app_bind");

    std::promise<ClearEnd::Kind> cleared;
    ASSERT_TRUE(app.clear_browsing_data("velto", BrowsingData::Cookies,
                                        [&](const ClearEnd& end) { cleared.set_value(end.kind); }));
    EXPECT_EQ(cleared.get_future().get(), ClearEnd::Kind::Cleared);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_FALSE(app.clear_browsing_data("home", BrowsingData::All, [](const ClearEnd&) {}));
}

TEST(DevShellWebWindow, APageInvokesOnlyFromTheOriginOfItsAddress) {
    WebRun r;
    r.post("/shell/window/velto/navigate", {{"url", "https://web.test/notes"}});
    EXPECT_EQ(r.post("/shell/window/velto/invoke/x", {{"origin", "https://web.test"}, {"args", Json::object()}}),
              Json({{"ok", "done"}}));
    EXPECT_EQ(r.post("/shell/window/velto/invoke/x", {{"origin", "https://evil.test"}}),
              Json({{"error", "Command x not allowed by ACL"}}));
    EXPECT_EQ(r.invoked, std::vector<std::string>{"velto https://web.test/notes"});
}

}  // namespace
}  // namespace velto::platform::dev_shell
