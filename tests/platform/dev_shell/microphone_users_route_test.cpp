/*
 * Posts lists of microphone users to the desktop routes over loopback HTTP and checks them against
 * what `microphone_apps_in_use()` then reports in the same process. The fixture runs the server on
 * its own thread, and the test reads the result both through the route and through the direct
 * call. The list outlives a request, so each step of the test builds on the one before it.
 */
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <thread>

#include "platform/dev_shell/desktop_routes.h"
#include "platform/exclusive_port.h"
#include "platform/microphone_consent.h"
#include "platform/sim/microphone_users.h"

namespace velto::test::microphone_users_route_test {

using nlohmann::json;
using platform::MicrophoneUse;

// The desktop routes on a loopback server, every request allowed.
struct UsersRoutes {
    UsersRoutes() {
        platform::dev_shell::add_desktop_routes(server,
                                                [](const httplib::Request&, httplib::Response&) { return true; });
        velto::platform::bind_exclusively(server);
        // The port is fixed before the thread starts, so `port` is set by the time a client can
        // read it.
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~UsersRoutes() {
        server.stop();
        thread.join();
        // The list is shared by the whole process. It is cleared only after the join, when no
        // handler can fill it again for a later test.
        platform::sim::set_microphone_users({});
    }
    std::pair<int, std::string> post(const std::string& body) {
        httplib::Client client("127.0.0.1", port);
        auto res = client.Post("/shell/desktop/microphone-users", body, "application/json");
        // A request that got no response gives status 0, which matches neither the 200 nor the 400
        // expected below.
        return res ? std::pair(res->status, res->body) : std::pair(0, std::string());
    }

    httplib::Server server;
    int port = 0;
    std::thread thread;
};

TEST(MicrophoneUsersRoute, TheListIsWhatTheMicrophoneListingAnswersAndAUseGoesOnUntilItIsNew) {
    UsersRoutes routes;
    const std::string zoom = "C:#Program Files#Zoom#zoom.exe";
    ASSERT_EQ(routes.post(json{{"users", {{{"name", zoom}}, {{"name", "MSTeams_8wekyb3d8bbwe"}, {"since", 7}}}}}.dump())
                  .first,
              200);
    const auto first = platform::microphone_apps_in_use();
    // Stops the test here on a wrong count, since the next lines index both entries.
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].name, zoom);
    // A start of now as a file time (after 2020-01-01), and the one given.
    EXPECT_GT(first[0].since, 132'223'104'000'000'000ull);
    EXPECT_EQ(first[1], (MicrophoneUse{"MSTeams_8wekyb3d8bbwe", 7}));

    // Zoom listed again goes on with its use; the answer is the list as GET gives it.
    const auto [status, body] = routes.post(json{{"users", {{{"name", zoom}}}}}.dump());
    EXPECT_EQ(status, 200);
    EXPECT_EQ(json::parse(body), (json{{"users", {{{"name", zoom}, {"since", first[0].since}}}}}));
    httplib::Client client("127.0.0.1", routes.port);
    const auto got = client.Get("/shell/desktop/microphone-users");
    ASSERT_TRUE(got);
    EXPECT_EQ(got->body, body);

    // What it cannot read changes nothing.
    json many = json::array();
    // Each name is valid by itself, so only the count of 65 can cause the refusal.
    for (int i = 0; i < 65; ++i) many.push_back({{"name", "p" + std::to_string(i)}});
    for (const std::string& bad :
         {std::string("not json"), std::string(R"({"users": {}})"), std::string(R"({"users": [{"name": ""}]})"),
          std::string(R"({"users": [{"name": "a", "since": 0}]})"),
          std::string(R"({"users": [{"name": "a", "since": -4}]})"), std::string(R"({"users": [{"since": 4}]})"),
          json{{"users", {{{"name", std::string(513, 'x')}}}}}.dump(), json{{"users", many}}.dump()}) {
        const auto [code, text] = routes.post(bad);
        EXPECT_EQ(code, 400) << bad;
        EXPECT_NE(text.find("expected"), std::string::npos) << text;
    }
    // Zoom keeps its first start after all the refused posts, so none was applied even in part.
    EXPECT_EQ(platform::microphone_apps_in_use(), (std::vector<MicrophoneUse>{{zoom, first[0].since}}));
    // An empty list is valid input and ends every use, unlike the refused bodies above.
    EXPECT_EQ(routes.post(R"({"users": []})").first, 200);
    EXPECT_TRUE(platform::microphone_apps_in_use().empty());
}

}  // namespace velto::test::microphone_users_route_test
