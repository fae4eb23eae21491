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
    bool view_went_on(const std::string&, const std::string&) override { return false; }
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
    std::optional<std::string> view_layer_address(const std::string&, const std::string& layer) override {
        if (layer == "your-velto") return "http://127.0.0.1:9/window/ab/?token=t";
        return std::nullopt;
    }
    std::optional<std::string> view_entry(const std::string&) override { return std::nullopt; }
    void view_new_window(const std::string&, const std::string& url) override {
        std::lock_guard lk(mu_);
        new_windows_.push_back(url);
    }

    std::vector<std::string> jar() {
        std::lock_guard lk(mu_);
        return jar_;
    }
    std::vector<std::string> navigations() {
        std::lock_guard lk(mu_);
        return navigations_;
    }
    std::vector<std::string> new_windows() {
        std::lock_guard lk(mu_);
        return new_windows_;
    }

private:
    std::string url_;
    std::mutex mu_;
    std::vector<std::string> jar_;
    std::vector<std::string> navigations_;
    std::vector<std::string> new_windows_;
};

struct Opened {
    Opened() : host(upstream.origin() + "/") {
        auto opened = WebViewPort::open(host, "velto", upstream.origin(), "http://127.0.0.1:9");
        EXPECT_TRUE(opened) << opened.error();
        if (!opened) return;
        port = std::move(*opened);
        const auto origin = port->origin();
        name = origin.substr(std::string_view("http://").size());
        number = std::stoi(origin.substr(origin.rfind(':') + 1));
    }
    // The port as a browser reaches it: at 127.0.0.1, under the port's own host name.
    httplib::Result send(const std::string& method, const std::string& target, httplib::Headers headers,
                         const std::string& body = {}) const {
        httplib::Client c("127.0.0.1", number);
        c.set_connection_timeout(10s);
        c.set_read_timeout(30s);
        if (!headers.contains("Host")) headers.emplace("Host", name);
        if (method == "POST") return c.Post(target, headers, body, "application/json");
        return c.Get(target, headers);
    }
    // The cookie the entry gives, as the browser sends it back.
    std::string enter() const {
        const auto in = send("GET", port->entry().substr(port->origin().size()), {});
        if (!in) return {};
        const auto set = in->get_header_value("Set-Cookie");
        return set.substr(0, set.find(';'));
    }
    Upstream upstream;
    Host host;
    std::unique_ptr<WebViewPort> port;
    std::string name;
    int number = 0;
};

TEST(WebView, TheEntryGivesTheBrowserThePortsCookieAndThenTheWindowsPage) {
    Opened v;
    ASSERT_TRUE(v.port);
    EXPECT_TRUE(v.port->origin().ends_with(".localhost:" + std::to_string(v.number))) << v.port->origin();
    const auto in = v.send("GET", v.port->entry().substr(v.port->origin().size()), {});
    ASSERT_TRUE(in);
    // The browser came from the shell's list (another site): the page goes on by itself, so the next
    // request is one of the port's own.
    EXPECT_EQ(in->status, 200);
    EXPECT_NE(in->body.find("<meta http-equiv=\"refresh\" content=\"0; url=/\">"), std::string::npos) << in->body;
    const auto set = in->get_header_value("Set-Cookie");
    EXPECT_NE(set.find("HttpOnly"), std::string::npos) << set;
    EXPECT_NE(set.find("SameSite=Strict"), std::string::npos) << set;
    const std::string cookie = set.substr(0, set.find(';'));
    const std::string host_name = v.name.substr(0, v.name.rfind(':'));

    // The page, as the browser's navigation asks for it: velto's bridge first in its head, room in
    // its policy for the bridge with the application's framing rule kept, and its own cookie kept in
    // the window's jar, never handed out.
    const auto page = v.send("GET", "/",
                             {{"Cookie", cookie},
                              {"Sec-Fetch-Site", "same-origin"},
                              {"Sec-Fetch-Mode", "navigate"},
                              {"Sec-Fetch-Dest", "document"}});
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->body.find("<head><script src=\"/__velto_view/bridge.js?"),
              std::string("<!doctype html><html>").size())
        << page->body;
    EXPECT_EQ(page->get_header_value("Content-Security-Policy"),
              "default-src 'self'; script-src 'self'; frame-ancestors 'none'; connect-src 'self'; frame-src 'self' "
              "http://" +
                  host_name + ":9");
    EXPECT_FALSE(page->has_header("Set-Cookie"));
    EXPECT_EQ(v.host.jar(), std::vector<std::string>{"sid=s-1; Path=/; HttpOnly"});
    EXPECT_EQ(v.host.navigations(), std::vector<std::string>{v.upstream.origin() + "/"});

    // A layer over the window shows from the dev shell under the port's host name: of the page's site
    // (its page cookie reaches its frame), of another origin than the page.
    const auto layer =
        v.send("GET", "/__velto_view/layer/your-velto", {{"Cookie", cookie}, {"Sec-Fetch-Site", "same-origin"}});
    ASSERT_TRUE(layer);
    EXPECT_EQ(layer->status, 303);
    EXPECT_EQ(layer->get_header_value("Location"), "http://" + host_name + ":9/window/ab/?token=t");

    // A call of the page reaches the application with the window's cookies, not the browser's; a
    // page the person reloads in the browser comes as well.
    for (const auto& site : {"same-origin", "none"}) {
        const auto cookies =
            v.send("GET", "/cookies", {{"Cookie", cookie}, {"Sec-Fetch-Site", site}, {"Sec-Fetch-Mode", "navigate"}});
        ASSERT_TRUE(cookies);
        EXPECT_EQ(cookies->body, "sid=s-1") << site;
    }
}

TEST(WebView, RequestsFromOutsideTheWindowsPagesAreRefused) {
    Opened v;
    ASSERT_TRUE(v.port);
    const std::string cookie = v.enter();
    ASSERT_FALSE(cookie.empty());
    const std::string wrong = cookie.substr(0, cookie.find('=') + 1) + std::string(32, '0');
    const std::string own = v.port->origin();
    const std::string loopback = "127.0.0.1:" + std::to_string(v.number);
    const std::string port_target = "@127.0.0.1:" + std::to_string(v.upstream.port) + "/cookies";
    const struct {
        const char* what;
        const char* method;
        std::string target;
        httplib::Headers headers;
        int status;
    } cases[] = {
        {"no cookie", "GET", "/cookies", {{"Sec-Fetch-Site", "same-origin"}}, 403},
        {"another token", "GET", "/cookies", {{"Cookie", wrong}, {"Sec-Fetch-Site", "same-origin"}}, 403},
        {"the loopback address's own name",
         "GET",
         "/cookies",
         {{"Cookie", cookie}, {"Sec-Fetch-Site", "same-origin"}, {"Host", loopback}},
         403},
        {"localhost",
         "GET",
         "/cookies",
         {{"Cookie", cookie}, {"Sec-Fetch-Site", "same-origin"}, {"Host", "localhost:" + std::to_string(v.number)}},
         403},
        {"another host name",
         "GET",
         "/cookies",
         {{"Cookie", cookie}, {"Sec-Fetch-Site", "same-origin"}, {"Host", "velto.example.test"}},
         403},
        {"a navigation another site starts",
         "GET",
         "/cookies",
         {{"Cookie", cookie}, {"Sec-Fetch-Site", "cross-site"}, {"Sec-Fetch-Mode", "navigate"}},
         403},
        {"a link on another port's page",
         "GET",
         "/cookies",
         {{"Cookie", cookie}, {"Sec-Fetch-Site", "same-site"}, {"Sec-Fetch-Mode", "navigate"}},
         403},
        {"a call of another origin",
         "GET",
         "/cookies",
         {{"Cookie", cookie}, {"Sec-Fetch-Site", "same-origin"}, {"Origin", "http://127.0.0.1:1"}},
         403},
        {"a sandboxed page",
         "GET",
         "/cookies",
         {{"Cookie", cookie}, {"Sec-Fetch-Site", "same-origin"}, {"Origin", "null"}},
         403},
        {"the port's origin named by a client that does not say where it calls from",
         "GET",
         "/cookies",
         {{"Cookie", cookie}, {"Origin", own}},
         403},
        {"a same-site form post",
         "POST",
         "/__velto_view/new-window",
         {{"Cookie", cookie},
          {"Sec-Fetch-Site", "same-site"},
          {"Sec-Fetch-Mode", "navigate"},
          {"Origin", "http://127.0.0.1:1"}},
         403},
        {"a form post the person's reload cannot be",
         "POST",
         "/__velto_view/navigate",
         {{"Cookie", cookie}, {"Sec-Fetch-Site", "none"}, {"Sec-Fetch-Mode", "navigate"}},
         403},
        {"a target that is not a path",
         "GET",
         port_target,
         {{"Cookie", cookie}, {"Sec-Fetch-Site", "same-origin"}},
         400},
    };
    for (const auto& c : cases) {
        const auto answer = v.send(c.method, c.target, c.headers, R"({"url":"https://evil.test/x"})");
        ASSERT_TRUE(answer) << c.what;
        EXPECT_EQ(answer->status, c.status) << c.what;
        EXPECT_EQ(answer->body.find("sid"), std::string::npos) << c.what;
    }
    // A wrong entry token gives no cookie.
    const auto guessed = v.send("GET", "/__velto_view/open?t=" + std::string(32, '0'), {});
    ASSERT_TRUE(guessed);
    EXPECT_EQ(guessed->status, 403);
    EXPECT_FALSE(guessed->has_header("Set-Cookie"));
    EXPECT_TRUE(v.host.navigations().empty());
    EXPECT_TRUE(v.host.new_windows().empty());
}
}  // namespace
}  // namespace velto::platform::dev_shell
