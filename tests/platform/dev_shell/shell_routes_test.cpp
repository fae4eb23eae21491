// The dev shell's route table: every route of it is walked with this machine's strangers (no token, a
// sandboxed frame, a page of another local port, a rebinding Host, a developer header, the token from
// a frame of no origin or under a rebinding name) and with its right caller; every stranger is
// refused at the gate, and the right caller passes it. A path the table lacks is nobody's.
#include "platform/dev_shell/shell_routes.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <regex>
#include <string>
#include <thread>

#include "platform/dev_shell/dev_shell.h"

namespace velto::platform::dev_shell {
namespace {

struct RunningShell {
    std::unique_ptr<Shell> shell;
    std::thread loop;
    ~RunningShell() {
        if (loop.joinable()) {
            shell->app().exit(0);
            loop.join();
        }
    }
};

struct Stranger {
    std::string what;
    httplib::Headers headers;
    bool with_token = false;
};

TEST(DevShellRoutes, EveryRouteOfTheTableRefusesEveryStrangerAndPassesItsRightCaller) {
    Builder b({"velto"});
    b.access_check([](const InvokeRequest&) {
         return true;
     }).invoke_handler([](App&, InvokeRequest req, Responder reply) {
        reply(req.args);
        return true;
    });
    RunningShell r;
    testing::internal::CaptureStdout();
    auto built = b.build({"com.velto.test", {}});
    std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(built.has_value()) << built.error();
    r.shell = std::move(*built);
    r.loop = std::thread([&] { r.shell->run([](App&, RunEvent&) {}); });
    testing::internal::CaptureStdout();
    r.shell->app().create_window({"velto", "velto://localhost/", "", true});
    printed += testing::internal::GetCapturedStdout();
    std::smatch control, window;
    ASSERT_TRUE(std::regex_search(printed, control, std::regex(R"(127\.0\.0\.1:(\d+)/shell/\?token=([0-9a-f]+))")))
        << printed;
    ASSERT_TRUE(std::regex_search(printed, window, std::regex(R"(/window/([0-9a-f]+)/\S*token=([0-9a-f]+))")))
        << printed;
    const int port = std::stoi(control[1]);
    const std::string control_token = control[2], window_id = window[1], page_token = window[2];
    const std::string rebound = "rebind.example:" + std::to_string(port);
    httplib::Client client("127.0.0.1", port);

    for (const auto& route : shell_routes()) {
        std::string path(route.walked);
        if (const auto at = path.find("0123456789abcdef"); at != std::string::npos) path.replace(at, 16, window_id);
        SCOPED_TRACE(std::string(route.method) + " " + path);
        ASSERT_EQ(shell_route_of(route.method, path), &route) << "the walked address is another route's";
        const std::string token = route.gate == ShellGate::Control ? control_token : page_token;
        const std::vector<Stranger> strangers = {
            {"no token", {}},
            {"Origin: null", {{"Origin", "null"}}},
            {"a page of another local port", {{"Origin", "http://127.0.0.1:1"}}},
            {"a sandboxed frame", {{"Origin", "null"}, {"Sec-Fetch-Site", "cross-site"}, {"Sec-Fetch-Dest", "iframe"}}},
            {"a rebinding Host", {{"Host", rebound}, {"Origin", "http://" + rebound}}},
            {"x-mirt-dev-user", {{"x-mirt-dev-user", "ann@velto.test"}}},
            {"x-mirt-dev-user with a rebinding Host", {{"x-mirt-dev-user", "ann@velto.test"}, {"Host", rebound}}},
            {"the token from Origin: null", {{"X-Velto-Token", token}, {"Origin", "null"}}, true},
            {"the token from a rebinding Host", {{"X-Velto-Token", token}, {"Host", rebound}}, true},
        };
        const auto send = [&](const httplib::Headers& headers) {
            httplib::Request req;
            req.method = std::string(route.method);
            req.path = path;
            req.headers = headers;
            // Not JSON, not a WAV: the right caller's call changes nothing.
            if (route.method == "POST") req.body = "[";
            return client.send(req);
        };
        for (const auto& stranger : strangers) {
            SCOPED_TRACE(stranger.what);
            const auto answer = send(stranger.headers);
            ASSERT_TRUE(answer);
            // A page's command call from another origin is answered as untrusted: no grant admits it.
            const bool untrusted_call = stranger.with_token && route.gate == ShellGate::Page &&
                                        path.find("/invoke/") != std::string::npos &&
                                        stranger.headers.find("Host") == stranger.headers.end();
            if (untrusted_call) {
                EXPECT_EQ(answer->status, 400) << answer->body;
            } else {
                EXPECT_EQ(answer->status, 403) << answer->body;
            }
        }
        // (A page calls from the shell's own origin.)
        const auto right = send({{"X-Velto-Token", token}, {"Origin", "http://127.0.0.1:" + std::to_string(port)}});
        ASSERT_TRUE(right);
        EXPECT_NE(right->status, 403) << right->body;
    }
    // What the table lacks is answered by nobody, the token notwithstanding.
    for (const char* path : {"/shell/nothing-here", "/elsewhere", "/window/"}) {
        const auto answer = client.Get(std::string(path) + "?token=" + control_token);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 404) << path;
    }
}

}  // namespace
}  // namespace velto::platform::dev_shell
