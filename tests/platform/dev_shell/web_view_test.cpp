#include "platform/dev_shell/web_view.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velto::platform::dev_shell {
namespace {

using namespace std::chrono_literals;

TEST(WebView, OnlyPagesOfThisMachineArePassedOn) {
    const struct {
        const char* origin;
        bool viewable;
    } cases[] = {
        {"http://127.0.0.1:3000", true},
        {"http://localhost:8080", true},
        {"http://127.0.0.1", false},
        {"https://127.0.0.1:3000", false},
        {"http://127.0.0.1.example.test:80", false},
        {"http://localhost:3000/notes", false},
        {"http://127.0.0.1:123456", false},
        {"http://10.0.0.2:3000", false},
        {"http://localhost:", false},
    };
    for (const auto& c : cases) EXPECT_EQ(viewable_origin(c.origin), c.viewable) << c.origin;
}

// The web application's origin: a page with a policy and a cookie of its own, and a call that
// tells which cookies reached it.
struct Upstream {
    Upstream() {
        server.Get("/", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("Content-Security-Policy", "default-src 'self'; script-src 'none'; frame-ancestors 'none'");
            res.set_header("Set-Cookie", "sid=s-1; Path=/; HttpOnly");
            res.set_content("<!doctype html><html><head><title>Notes</title></head><body>notes</body></html>",
                            "text/html");
        });
        server.Get("/cookies", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(req.get_header_value("Cookie"), "text/plain");
        });
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::sleep_for(1ms);
    }
    ~Upstream() {
        server.stop();
        thread.join();
    }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port); }
    httplib::Server server;
    int port = 0;
    std::thread thread;
};

// The shell's side for one window at the upstream's page: its cookie jar is a list of texts.
class Host final : public WebViewHost {
public:
    explicit Host(std::string url) : url_(std::move(url)) {}
    std::optional<std::string> view_url(const std::string&) override { return url_; }
    std::string view_cookies(const std::string&, const std::string&) override {
        std::lock_guard lk(mu_);
        std::string out;
        for (const auto& c : jar_) out += (out.empty() ? "" : "; ") + c.substr(0, c.find(';'));
        return out;
    }
    void view_keep_cookie(const std::string&, const std::string& text, const std::string&) override {
        std::lock_guard lk(mu_);
        jar_.push_back(text);
    }
    std::optional<bool> view_navigates(const std::string&, const std::string& url) override {
        std::lock_guard lk(mu_);
        navigations_.push_back(url);
        return true;
    }
    bool view_link(const std::string&, const std::string&) override { return false; }
    void view_shown(const std::string&, const std::string&) override {}
    void view_invoke(const std::string&, const std::string&, const std::string&, const httplib::Request&,
                     httplib::Response& res) override {
        res.set_content(R"({"ok":null})", "application/json");
    }
    bool view_emit(const std::string&, const std::string&, const std::string&) override { return true; }
    Json view_events(const std::string&, std::uint64_t) override { return Json::array(); }
    std::optional<Json> view_state(const std::string&) override {
        return Json{{"seq", 0}, {"scripts", 0}, {"events", 0}, {"layers", Json::array()}};
    }
    std::optional<std::string> view_script(const std::string&, std::size_t) override { return std::nullopt; }
    std::vector<std::string> view_init_scripts(const std::string&) override { return {}; }
    std::optional<std::string> view_layer_address(const std::string&, const std::string&) override {
        return std::nullopt;
    }
    std::optional<std::string> view_entry(const std::string&) override { return std::nullopt; }
    void view_new_window(const std::string&, const std::string&) override {}

    std::vector<std::string> jar() {
        std::lock_guard lk(mu_);
        return jar_;
    }
    std::vector<std::string> navigations() {
        std::lock_guard lk(mu_);
        return navigations_;
    }

private:
    std::string url_;
    std::mutex mu_;
    std::vector<std::string> jar_;
    std::vector<std::string> navigations_;
};

struct Opened {
    Opened() : host(upstream.origin() + "/") {
        auto opened = WebViewPort::open(host, "velto", upstream.origin(), "http://127.0.0.1:9");
        EXPECT_TRUE(opened) << opened.error();
        if (opened) port = std::move(*opened);
    }
    httplib::Client client() const {
        httplib::Client c(port->origin());
        c.set_connection_timeout(10s);
        c.set_read_timeout(30s);
        return c;
    }
    Upstream upstream;
    Host host;
    std::unique_ptr<WebViewPort> port;
};

TEST(WebView, TheEntryGivesTheBrowserThePortsCookieAndThenTheWindowsPage) {
    Opened v;
    ASSERT_TRUE(v.port);
    auto client = v.client();
    const auto entry = v.port->entry().substr(v.port->origin().size());
    const auto in = client.Get(entry);
    ASSERT_TRUE(in);
    EXPECT_EQ(in->status, 303);
    EXPECT_EQ(in->get_header_value("Location"), "/");
    const auto set = in->get_header_value("Set-Cookie");
    EXPECT_NE(set.find("HttpOnly"), std::string::npos) << set;
    EXPECT_NE(set.find("SameSite=Strict"), std::string::npos) << set;
    const std::string cookie = set.substr(0, set.find(';'));

    // The page, as the browser's navigation asks for it: velto's bridge first in its head, room in
    // its policy for the bridge, and its own cookie kept in the window's jar, never handed out.
    const auto page =
        client.Get("/", {{"Cookie", cookie}, {"Sec-Fetch-Mode", "navigate"}, {"Sec-Fetch-Dest", "document"}});
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->body.find("<head><script src=\"/__velto_view/bridge.js?"),
              std::string("<!doctype html><html>").size())
        << page->body;
    EXPECT_EQ(page->get_header_value("Content-Security-Policy"),
              "default-src 'self'; script-src 'self'; connect-src 'self'; frame-src 'self' http://127.0.0.1:9");
    EXPECT_FALSE(page->has_header("Set-Cookie"));
    EXPECT_EQ(v.host.jar(), std::vector<std::string>{"sid=s-1; Path=/; HttpOnly"});
    EXPECT_EQ(v.host.navigations(), std::vector<std::string>{v.upstream.origin() + "/"});

    // A call of the page reaches the application with the window's cookies, not the browser's.
    const auto cookies = client.Get("/cookies", {{"Cookie", cookie}});
    ASSERT_TRUE(cookies);
    EXPECT_EQ(cookies->body, "sid=s-1");
}

TEST(WebView, RequestsFromOutsideTheWindowsBrowserAreRefused) {
    Opened v;
    ASSERT_TRUE(v.port);
    auto client = v.client();
    const auto in = client.Get(v.port->entry().substr(v.port->origin().size()));
    ASSERT_TRUE(in);
    const auto set = in->get_header_value("Set-Cookie");
    const std::string cookie = set.substr(0, set.find(';'));
    const std::string wrong = cookie.substr(0, cookie.find('=') + 1) + std::string(32, '0');
    const struct {
        const char* what;
        httplib::Headers headers;
    } cases[] = {
        {"no cookie", {}},
        {"another token", {{"Cookie", wrong}}},
        {"another host name", {{"Cookie", cookie}, {"Host", "velto.example.test"}}},
        {"a navigation another site starts", {{"Cookie", cookie}, {"Sec-Fetch-Site", "cross-site"}}},
        {"a call of another origin", {{"Cookie", cookie}, {"Origin", "http://127.0.0.1:1"}}},
    };
    for (const auto& c : cases) {
        const auto answer = client.Get("/cookies", c.headers);
        ASSERT_TRUE(answer) << c.what;
        EXPECT_EQ(answer->status, 403) << c.what;
        EXPECT_EQ(answer->body.find("sid"), std::string::npos) << c.what;
    }
    // A wrong entry token gives no cookie.
    const auto guessed = client.Get("/__velto_view/open?t=" + std::string(32, '0'));
    ASSERT_TRUE(guessed);
    EXPECT_EQ(guessed->status, 403);
    EXPECT_FALSE(guessed->has_header("Set-Cookie"));
    EXPECT_TRUE(v.host.navigations().empty());
}

}  // namespace
}  // namespace velto::platform::dev_shell
