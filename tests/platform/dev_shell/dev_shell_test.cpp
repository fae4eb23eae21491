/*
 * Runs the development shell inside the test and talks to it over HTTP as a page in a browser
 * would. A Builder collects the handlers, build() makes the shell, and run() handles its events,
 * either on a thread of its own or on the test's. Opening a window prints an address with the
 * port, the window's path and its token, and the tests take all three from there to make their
 * calls. Handlers and listeners can run on another thread than the test, and the captured output,
 * the stop signal and the session flag belong to the whole process.
 */
#include "platform/dev_shell/dev_shell.h"

#include "platform/command_channel.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <regex>
#include <thread>

#include "platform/dev_shell/dev_window.h"
#include "platform/linux/session_end.h"
#include "platform/process_control.h"

namespace velto::platform::dev_shell {
namespace {

// A window's page address as the shell prints it when the window opens.
struct PrintedWindow {
    int port = 0;
    std::string path;  // "/window/<id>/"
    std::string token;
    // The origin of the shell's own pages. A command sent without it is treated as untrusted, even
    // with the right token.
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port); }
};
// Opens a window and reads its address from the printed line, which is where these tests get the
// token. Output is captured for the whole process and one capture at a time, so calls to this must
// not overlap. Gives nullopt when no address was printed.
std::optional<PrintedWindow> open_printed(App& app, const std::string& label, const std::string& url) {
    testing::internal::CaptureStdout();
    app.create_window({label, url, "", true});
    const std::string printed = testing::internal::GetCapturedStdout();
    std::smatch m;
    // The path and the token are lower-case hex. What stands between the window's path and the
    // query, the page's own path, is skipped.
    if (!std::regex_search(printed, m, std::regex(R"(127\.0\.0\.1:(\d+)(/window/[0-9a-f]+/)\S*\?token=([0-9a-f]+))")))
        return std::nullopt;
    return PrintedWindow{std::stoi(m[1]), m[2], m[3]};
}

// Keeps a shell together with the thread that runs its loop. The thread uses the shell through
// this object, so the shell has to be set before the thread starts.
struct Running {
    std::unique_ptr<Shell> shell;
    std::thread loop;
    int exit_code = -1;
    int port = 0;
    std::string window_path;  // "/window/<id>/"
    std::string page_token;

    // A failed ASSERT leaves the test early. Destroying a thread that can still be joined would
    // end the whole process, so the loop is stopped and joined here, while the shell still exists.
    ~Running() {
        if (loop.joinable()) {
            // Without this the loop would go on and the join would never return.
            shell->app().exit(0);
            loop.join();
        }
    }
};

TEST(DevShell, PagesInvokeAsTheWindowTheShellKnowsAndOnlyWithTheToken) {
    // Declared before Running, so it is destroyed after the loop has been joined. The handler adds
    // to it before it replies, and the test reads it only once the answer has come.
    std::vector<InvokeRequest> calls;
    Builder b({"velto"});
    b.access_check([](const InvokeRequest& req) { return req.command != "secret"; })
        .invoke_handler([&](App&, InvokeRequest req, Responder reply) {
            // Returning false means the command is not known here, and the page is told that it
            // was not found.
            if (req.command != "echo") return false;
            calls.push_back(req);
            reply(req.args);
            return true;
        })
        .setup([](App& app) -> std::expected<void, std::string> {
            app.create_window({"home", "velto://localhost/", "velto", true});
            return {};
        });
    EXPECT_EQ(b.registrations(), (std::vector<std::string>{"access-check", "invoke-handler", "setup"}));
    Running r;
    auto built = b.build({"com.velto.test", {}});
    ASSERT_TRUE(built.has_value()) << built.error();
    r.shell = std::move(*built);
    r.loop = std::thread([&] { r.exit_code = r.shell->run([](App&, RunEvent&) {}); });

    // The address of the home window as the shell reports it.
    ASSERT_EQ(r.shell->app().windows().size(), 1u);
    // Find the port and window path through the printed address format.
    const auto other = open_printed(r.shell->app(), "other", "velto://localhost/other");
    ASSERT_TRUE(other);
    httplib::Client c("127.0.0.1", other->port);
    const std::string base = other->path;
    const std::string token = other->token;
    const std::string origin = other->origin();

    struct Case {
        std::string target;
        httplib::Headers headers;
        int status;
        std::string error;
    };
    // The token may come in a header or in the query. A missing or wrong token and a wrong host
    // give 403, an unknown window 404, and a command that is unknown or not allowed 400. The wrong
    // token has the right length, so it is refused for its content and not for its size.
    const std::vector<Case> cases = {
        {base + "invoke/echo", {{"X-Velto-Token", token}, {"Origin", origin}}, 200, ""},
        {base + "invoke/echo?token=" + token, {{"Origin", origin}}, 200, ""},
        {base + "invoke/echo", {{"Origin", origin}}, 403, "missing or wrong token"},
        {base + "invoke/echo",
         {{"X-Velto-Token", std::string(token.size(), '0')}, {"Origin", origin}},
         403,
         "missing or wrong token"},
        {base + "invoke/echo",
         {{"X-Velto-Token", token}, {"Host", "evil.example:80"}, {"Origin", origin}},
         403,
         "wrong host"},
        // A name below localhost is answered only when it is a window's view port's.
        {base + "invoke/echo",
         {{"X-Velto-Token", token},
          {"Host", "v0123456789abcdef0123456789abcdef.localhost:" + std::to_string(other->port)},
          {"Origin", origin}},
         403,
         "wrong host"},
        {"/window/00112233445566778899aabb/invoke/echo",
         {{"X-Velto-Token", token}, {"Origin", origin}},
         404,
         "no such window"},
        {base + "invoke/nothing", {{"X-Velto-Token", token}, {"Origin", origin}}, 400, "Command nothing not found"},
        {base + "invoke/secret",
         {{"X-Velto-Token", token}, {"Origin", origin}},
         400,
         "Command secret not allowed by ACL"},
        // Without the shell's own origin a call is untrusted, whatever it names.
        {base + "invoke/echo", {{"X-Velto-Token", token}}, 400, "Command echo not allowed by ACL"},
        {base + "invoke/echo",
         {{"X-Velto-Token", token}, {"Origin", "http://evil.example"}},
         400,
         "Command echo not allowed by ACL"},
    };
    for (const auto& cs : cases) {
        // The body claims to come from "home" although it is posted to the path of "other". The
        // claim must have no effect on the label the handler sees.
        auto res = c.Post(cs.target, cs.headers, R"({"window":"home","n":1})", "application/json");
        ASSERT_TRUE(res) << cs.target;
        EXPECT_EQ(res->status, cs.status) << cs.target;
        if (!cs.error.empty()) {
            EXPECT_EQ(nlohmann::json::parse(res->body)["error"], cs.error) << cs.target;
        }
    }
    // Only the two rows with status 200 were recorded. The handler declined "nothing" before
    // recording it, and the other calls were refused.
    ASSERT_EQ(calls.size(), 2u);
    for (const auto& call : calls) {
        EXPECT_EQ(call.window, "other") << "the label is the shell's, not the page's";
        EXPECT_EQ(call.webview, "other");
        EXPECT_EQ(call.page, PageKind::Local);
        EXPECT_EQ(call.url, "velto://localhost/other");
        EXPECT_EQ(call.args["n"], 1);
    }

    // A raw byte body reaches the handler as bytes, not as JSON.
    auto bytes = c.Post(base + "invoke/echo", {{"X-Velto-Token", token}, {"Origin", origin}}, std::string("\x01\x02"),
                        "application/octet-stream");
    ASSERT_TRUE(bytes);
    ASSERT_EQ(calls.size(), 3u);
    // Bytes travel in a field of their own, which is filled here because of the content type.
    ASSERT_TRUE(calls.back().raw.has_value());
    EXPECT_EQ(calls.back().raw->bytes, std::string("\x01\x02"));

    // Events emitted to a window reach its page in order.
    r.shell->app().emit_to("other", "session-changed", nullptr);
    r.shell->app().emit_to("home", "history-changed", nullptr);
    auto events = c.Get(base + "events?after=0&token=" + token);
    ASSERT_TRUE(events);
    auto list = nlohmann::json::parse(events->body);
    // Two events were emitted, but the one for "home" must not show up in this window's list.
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["event"], "session-changed");

    // The control routes do not take the page token.
    auto windows = c.Get("/shell/windows?token=" + token);
    ASSERT_TRUE(windows);
    EXPECT_EQ(windows->status, 403);

    // A call that names another origin is another site's, refused before anything else.
    auto foreign = c.Get(base + "events?after=0&token=" + token, {{"Origin", "http://evil.example"}});
    ASSERT_TRUE(foreign);
    EXPECT_EQ(foreign->status, 403);
    EXPECT_EQ(nlohmann::json::parse(foreign->body)["error"], "wrong origin");

    // A request without the token is answered from its headers: a gigabyte announced is never read.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(other->port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    // The blank line ends the headers and nothing follows it. There is no token, so the headers
    // alone are enough to refuse the request.
    const std::string head = "POST " + base + "invoke/echo HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(other->port) +
                             "\r\nContent-Length: 1000000000\r\nContent-Type: application/json\r\n\r\n";
    ASSERT_EQ(::send(fd, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
    timeval wait{2, 0};  // the shell's read time-out is longer: an answer within it came without the body
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    char answer[64] = {};
    // One byte less than the buffer is read. The buffer starts as zeros, so the text in it is
    // always terminated.
    const ssize_t got = ::recv(fd, answer, sizeof answer - 1, 0);
    ::close(fd);
    // If the wait runs out, recv gives -1 and the test fails here.
    ASSERT_GT(got, 0);
    EXPECT_TRUE(std::string_view(answer).starts_with("HTTP/1.1 403")) << answer;
}

TEST(DevShell, OwnWindowsGetOwnPagesWithTheShellScriptAndTheChannelInThePolicy) {
    // Records which paths the shell asks the application for, so the test can tell what the shell
    // answered by itself.
    std::vector<std::string> asked;
    Builder b({"velto"});
    // The page writes its tags in mixed case, so the place for the script must be found whatever
    // the case. Its policy names the command channel's origin twice, and both have to be replaced.
    b.own_pages([&](std::string_view path) {
        asked.emplace_back(path);
        if (path.starts_with("/style.css")) return SchemeResponse{200, "text/css", "p{}", {}};
        return SchemeResponse{
            200,
            "text/html; charset=utf-8",
            "<!doctype html><HTML><Head><title>t</title></head><body></body></html>",
            {{"Content-Security-Policy", std::string("connect-src ipc: ") + std::string(kCommandChannelOrigin) +
                                             "; x " + std::string(kCommandChannelOrigin)}}};
    });
    Running r;
    auto built = b.build({"com.velto.test", {}});
    ASSERT_TRUE(built.has_value()) << built.error();
    r.shell = std::move(*built);
    r.loop = std::thread([&] { r.exit_code = r.shell->run([](App&, RunEvent&) {}); });
    testing::internal::CaptureStdout();
    r.shell->app().create_window({"home", "velto://localhost/index.html?a=1", "", true});
    r.shell->app().create_window({"web", "https://app.velto.app/", "", true});
    const std::string printed = testing::internal::GetCapturedStdout();
    // The matches point into the printed text and do not copy it, so that text must outlive them
    // and stay unchanged.
    std::smatch own, web;
    // The regex has a name because the iterator below refers to it and must not be left with a
    // temporary.
    const std::regex address(
        R"(velto window (\w+): http://127\.0\.0\.1:(\d+)(/window/[0-9a-f]+/)\S*token=([0-9a-f]+))");
    auto it = std::sregex_iterator(printed.begin(), printed.end(), address);
    // Nothing may be read from an end iterator, so each match is checked before it is used. They
    // come in the order in which the windows were opened.
    ASSERT_NE(it, std::sregex_iterator());
    own = *it++;
    ASSERT_NE(it, std::sregex_iterator());
    web = *it;
    httplib::Client c("127.0.0.1", std::stoi(own[2]));
    const std::string base = own[3], token = own[4];
    const std::string origin = "http://127.0.0.1:" + own[2].str();

    auto page = c.Get(base + "index.html?a=1&token=" + token);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    // The script goes directly after the opening head tag, before anything of the page's own, so
    // it runs ahead of the page's scripts.
    EXPECT_EQ(page->body, "<!doctype html><HTML><Head><script src=\"" + base +
                              "__velto_shell.js\"></script><title>t</title></head><body></body></html>");
    // The port is known only at run time, so the fixed origin in the policy is swapped for the
    // real one wherever it stands.
    EXPECT_EQ(page->get_header_value("Content-Security-Policy"), "connect-src ipc: " + origin + "; x " + origin);
    const auto cookie = page->get_header_value("Set-Cookie");
    // The path ties the cookie to this one window, and HttpOnly keeps it from the page's scripts.
    EXPECT_EQ(cookie, "velto_page_token=" + token + "; Path=" + base + "; HttpOnly; SameSite=Strict");
    // The token is taken out of the query before the application is asked; the page's own "a=1"
    // stays.
    EXPECT_EQ(asked, (std::vector<std::string>{"/index.html?a=1"}));

    // The page's own files come with the cookie; without a token in any form they are refused.
    const std::string jar = cookie.substr(0, cookie.find(';'));
    // The token must be found even when another cookie stands before it.
    auto style = c.Get(base + "style.css", {{"Cookie", "other=1; " + jar}});
    ASSERT_TRUE(style);
    EXPECT_EQ(style->status, 200);
    EXPECT_EQ(style->body, "p{}");
    auto bare = c.Get(base + "style.css");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->status, 403);
    auto script = c.Get(base + "__velto_shell.js", {{"Cookie", jar}});
    ASSERT_TRUE(script);
    EXPECT_NE(script->body.find("window.__VELTO__"), std::string::npos);
    // The cookie opens no command: an invoke still needs the token itself.
    auto invoke = c.Post(base + "invoke/echo", {{"Cookie", jar}, {"Origin", origin}}, "{}", "application/json");
    ASSERT_TRUE(invoke);
    EXPECT_EQ(invoke->status, 403);

    // A window of an outside address never gets the application's own files.
    auto outside = c.Get(web[3].str() + "?token=" + token);
    ASSERT_TRUE(outside);
    EXPECT_EQ(outside->body.find("<title>t</title>"), std::string::npos);
    // Still two: the page and its style. The shell's script, the refused request and the outside
    // window did not reach the application.
    EXPECT_EQ(asked.size(), 2u);
}

// An event of a page passes the one limit of page messages before it is read: a payload nested
// 100,000 deep (which once overflowed the stack when written out again) is refused with its reason,
// and the shell goes on hearing the page.
TEST(DevShell, APageEventNestedTooDeepIsRefusedAndTheShellHearsOn) {
    Builder b({"velto"});
    auto built = b.build({"com.velto.test", {}});
    ASSERT_TRUE(built.has_value()) << built.error();
    Running r;
    r.shell = std::move(*built);
    std::mutex mu;
    std::vector<std::string> heard;
    r.shell->app().page_events().listen("ping", [&](App&, const std::string& label, const std::string& payload) {
        // The listener and the test can touch the list from different threads, so both take the
        // lock.
        std::lock_guard lk(mu);
        heard.push_back(label + " " + payload);
    });
    r.loop = std::thread([&] { r.exit_code = r.shell->run([](App&, RunEvent&) {}); });
    const auto home = open_printed(r.shell->app(), "home", "velto://localhost/home");
    ASSERT_TRUE(home);
    httplib::Client c("127.0.0.1", home->port);
    const httplib::Headers headers{{"X-Velto-Token", home->token}, {"Origin", home->origin()}};
    // The brackets balance, so the text is valid JSON and its depth is the only reason to refuse
    // it.
    const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
    auto refused = c.Post(home->path + "emit/ping", headers, deep, "application/json");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 400);
    EXPECT_EQ(nlohmann::json::parse(refused->body)["error"], "the message nests deeper than 128 levels");
    auto ok = c.Post(home->path + "emit/ping", headers, R"({"n":[1]})", "application/json");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status, 200);
    // The page gets its 200 without waiting for the listener, so the test looks again every 10 ms,
    // for 5 s at most.
    for (int i = 0; i < 500; ++i) {
        {
            // The lock is given back before the sleep, so the listener can get in between two
            // looks.
            std::lock_guard lk(mu);
            if (!heard.empty()) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::lock_guard lk(mu);
    // The list holds the second event alone, so nothing of the refused one reached the listener.
    EXPECT_EQ(heard, std::vector<std::string>{R"(home {"n":[1]})"});
}

TEST(DevShell, ExitRequestsGoThroughTheRunCallback) {
    Builder b({"velto"});
    auto built = b.build({"com.velto.test", {}});
    ASSERT_TRUE(built.has_value());
    auto& shell = **built;
    std::vector<std::string> seen;
    // The window, its closing and the exit all come before run(), so the requests wait in line and
    // are handled in that order on the test's own thread.
    shell.app().create_window({"home", "velto://localhost/", "", true});
    shell.app().close_window("home");  // the last window: an exit request without a code
    shell.app().exit(3);
    const int code = shell.run([&](App&, RunEvent& e) {
        if (e.kind == RunEvent::Kind::ExitRequested) {
            seen.push_back(e.exit_code ? "exit " + std::to_string(*e.exit_code) : "exit without code");
            // Holding back the request without a code keeps the run going until exit(3) has its
            // turn. Otherwise the run would end at the first request.
            if (!e.exit_code) e.prevent_exit = true;
        } else if (e.kind == RunEvent::Kind::Exit) {
            seen.push_back("final");
        }
    });
    // The code given to exit() is what run() returns.
    EXPECT_EQ(code, 3);
    EXPECT_EQ(seen, (std::vector<std::string>{"exit without code", "exit 3", "final"}));
}

// A page's call that comes in while velto quits (its main loop over, the quit saving its work) gets
// an answer at once, and the shell's end does not wait for it.
TEST(DevShell, ACallDuringTheQuitIsAnsweredAtOnceAndHoldsNothingUp) {
    Builder b({"velto"});
    // Every command is allowed and the handler would answer it, so a status other than 200 can
    // only come from the quit.
    b.access_check([](const InvokeRequest&) { return true; });
    b.invoke_handler([](App&, InvokeRequest req, Responder reply) {
        reply(req.args);
        return true;
    });
    auto built = b.build({"com.velto.test", {}});
    ASSERT_TRUE(built.has_value()) << built.error();
    auto& shell = **built;
    const auto home = open_printed(shell.app(), "home", "velto://localhost/home");
    ASSERT_TRUE(home);
    const int port = home->port;
    const std::string call = home->path + "invoke/echo";
    const httplib::Headers headers{{"X-Velto-Token", home->token}, {"Origin", home->origin()}};

    int during_quit = 0;
    // Asked for before the run, so the run goes straight to its end.
    shell.app().exit(0);
    const auto t0 = std::chrono::steady_clock::now();
    const int code = shell.run([&](App&, RunEvent& e) {
        // The call below is made from within the Exit event, on the thread that runs the loop. An
        // answer that needed the loop could not come while this callback waits for it.
        if (e.kind != RunEvent::Kind::Exit) return;
        httplib::Client c("127.0.0.1", port);
        // Much longer than the 5 s allowed below, so a call that hangs shows up in the measured
        // time and is not cut short by the client.
        c.set_read_timeout(std::chrono::seconds(30));
        if (auto res = c.Post(call, headers, R"({"n":1})", "application/json")) during_quit = res->status;
    });
    const auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_EQ(code, 0);
    // Stays 0 if no answer came at all, so this also shows that the page got one.
    EXPECT_EQ(during_quit, 504);
    EXPECT_LT(took, std::chrono::seconds(5));
}

TEST(DevShell, WindowsAnswerForTheirPlaceAndRecordTheirCaptureProtection) {
    Builder b({"velto"});
    auto built = b.build({"com.velto.test", {}});
    ASSERT_TRUE(built.has_value());
    App& app = (*built)->app();
    // A window that was never opened has no control.
    EXPECT_EQ(app.window_control("velto"), nullptr);
    app.create_window({"velto", "velto://localhost/", "", true});
    app.create_window({"home", "velto://localhost/", "", true});
    const auto velto = app.window_control("velto");
    ASSERT_NE(velto, nullptr);

    // Negative positions are valid: they lie to the left of the main monitor.
    ASSERT_TRUE(velto->set_position({-1200, 40}).has_value());
    ASSERT_TRUE(velto->set_size({984, 661}).has_value());
    EXPECT_EQ(velto->outer_position(), (WindowPoint{-1200, 40}));
    // set_size sets the inner size. The frame adds 16 to the width and 39 to the height, so 984 x
    // 661 becomes 1000 x 700.
    EXPECT_EQ(velto->outer_size(), (WindowSize{1000, 700}));
    EXPECT_EQ(velto->inner_size(), (WindowSize{984, 661}));
    EXPECT_EQ(velto->monitor_work_areas()->size(), 1u);

    ASSERT_TRUE(velto->set_capture_protection(CaptureProtection::Excluded).has_value());
    // The interface offers only the setter here, so the value is read from the shell's own window
    // type. The cast throws if the control is of another type.
    EXPECT_EQ(dynamic_cast<DevWindow&>(*velto).capture_protection(), CaptureProtection::Excluded);

    // A closed window's control fails from then on.
    app.close_window("velto");
    // The control taken earlier is still held and can still be called; it answers with an error.
    EXPECT_FALSE(velto->outer_position().has_value());
    EXPECT_FALSE(velto->set_capture_protection(CaptureProtection::Capturable).has_value());
}

// The tray icon is changed by its id; menus no shell could show and pixels that do not fill their
// size are refused; an overlay goes on a window's taskbar button, never on a layer or nothing.
TEST(DevShell, TheTrayIconChangesByItsIdAndOverlaysGoOnWindowsOnly) {
    Builder b({"velto"});
    auto built = b.build({"com.velto.test", {}});
    ASSERT_TRUE(built.has_value());
    App& app = (*built)->app();
    EXPECT_FALSE(app.has_tray("velto"));
    // Changing a tray icon that was never set is an error and does not create one.
    EXPECT_FALSE(app.set_tray_tooltip("velto", "x").has_value());

    app.set_tray({"velto", "velto", {}, {MenuEntry::item("quit", "Quit")}, {}, {}});
    EXPECT_TRUE(app.has_tray("velto"));
    EXPECT_FALSE(app.has_tray("other"));
    EXPECT_TRUE(app.set_tray_tooltip("velto", "velto 1:05").has_value());
    EXPECT_FALSE(app.set_tray_tooltip("other", "x").has_value());
    // A pixel takes four bytes, so 1 x 1 is filled by 4. The 2 x 2 image below would need 16 and
    // is refused.
    EXPECT_TRUE(app.set_tray_icon("velto", IconImage{1, 1, {1, 2, 3, 4}}).has_value());
    EXPECT_TRUE(app.set_tray_icon("velto", IconImage{}).has_value()) << "the program's own icon";
    EXPECT_FALSE(app.set_tray_icon("velto", IconImage{2, 2, {1, 2, 3, 4}}).has_value());
    EXPECT_TRUE(app.set_tray_menu("velto", {MenuEntry::item("a", "A"), MenuEntry::separator()}).has_value());
    // Two items with one id could not be told apart when chosen, so the menu is refused.
    EXPECT_FALSE(app.set_tray_menu("velto", {MenuEntry::item("a", "A"), MenuEntry::item("a", "B")}).has_value());

    app.create_window({"home", "velto://localhost/", "", true});
    EXPECT_TRUE(app.set_taskbar_overlay("home", IconImage{1, 1, {229, 57, 53, 255}}).has_value());
    // No image takes the overlay off again. The window still has to exist, as the next line shows.
    EXPECT_TRUE(app.set_taskbar_overlay("home", std::nullopt).has_value());
    EXPECT_FALSE(app.set_taskbar_overlay("nobody", std::nullopt).has_value());
    EXPECT_FALSE(app.set_taskbar_overlay("home", IconImage{1, 1, {}}).has_value());
}

// SIGTERM is how the end of a desktop session reaches a program here: the run ends as an exit with
// code 0 that the run callback sees, and the session counts as ending from then on.
TEST(DevShell, AStopSignalEndsTheRunAsTheSessionsEnd) {
    Builder b({"velto"});
    auto built = b.build({"com.velto.test", {}});
    ASSERT_TRUE(built.has_value());
    std::vector<std::string> seen;
    std::thread signaller([] {
        // Gives run() time to start, so the signal arrives in the middle of it.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // The default action of SIGTERM ends the process, so the test gets past this point only
        // because the shell handles the signal.
        raise(SIGTERM);
    });
    const int code = (*built)->run([&](App&, RunEvent& e) {
        // A request without a code would show as "exit -1" and so could not pass for code 0.
        if (e.kind == RunEvent::Kind::ExitRequested) seen.push_back("exit " + std::to_string(e.exit_code.value_or(-1)));
        // The flag is read inside the callback, because the application must already see it while
        // it does its last work.
        if (e.kind == RunEvent::Kind::Exit) seen.push_back(session_ending() ? "final, session ending" : "final");
    });
    signaller.join();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(seen, (std::vector<std::string>{"exit 0", "final, session ending"}));
    // The flag belongs to the whole process and would otherwise still be set in later tests.
    detail::reset_session_ending();
}

}  // namespace
}  // namespace velto::platform::dev_shell
