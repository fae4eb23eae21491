#include "platform/dev_shell/desktop_routes.h"
#include "platform/exclusive_port.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <thread>

#include "platform/network_state.h"
#include "platform/sim/pc_state.h"

namespace velto::test::network_route_test {

namespace sim = platform::sim;
namespace network_state = platform::network_state;

// The desktop routes on a loopback server, every request allowed.
struct Routes {
    Routes() {
        platform::dev_shell::add_desktop_routes(server,
                                                [](const httplib::Request&, httplib::Response&) { return true; });
        velto::platform::bind_exclusively(server);
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~Routes() {
        server.stop();
        thread.join();
        sim::set_network(before);
    }
    std::pair<int, std::string> post(const std::string& body) {
        httplib::Client client("127.0.0.1", port);
        auto res = client.Post("/shell/desktop/network", body, "application/json");
        return res ? std::pair(res->status, res->body) : std::pair(0, std::string());
    }

    sim::SimulatedNetwork before = sim::network();
    httplib::Server server;
    int port = 0;
    std::thread thread;
};

TEST(NetworkRoute, SetsTheSimulatedConnectionFieldByFieldAndRefusesWhatItCannotRead) {
    Routes routes;
    EXPECT_EQ(routes.post(R"({"metered": true, "name": "Phone"})"),
              std::pair(200, std::string(R"({"ok":true,"metered":true,"name":"Phone"})")));
    EXPECT_TRUE(network_state::connection_is_metered());
    EXPECT_EQ(network_state::network_name(), "Phone");
    // A field left out keeps its value; a null name is no connection.
    EXPECT_EQ(routes.post(R"({"name": null})").first, 200);
    EXPECT_TRUE(network_state::connection_is_metered());
    EXPECT_EQ(network_state::network_name(), std::nullopt);
    EXPECT_EQ(routes.post(R"({"metered": false})").first, 200);
    EXPECT_EQ(sim::network(), (sim::SimulatedNetwork{.metered = false, .name = std::nullopt}));

    const std::string too_long = R"({"name": ")" + std::string(257, 'x') + R"("})";
    for (const std::string& bad : std::vector<std::string>{R"({})", R"({"metered": "yes"})", R"({"name": 5})",
                                                           "not json", R"([true])", too_long}) {
        const auto [status, body] = routes.post(bad);
        EXPECT_EQ(status, 400) << bad;
        EXPECT_NE(body.find("expected"), std::string::npos) << body;
    }
    EXPECT_EQ(sim::network(), (sim::SimulatedNetwork{.metered = false, .name = std::nullopt}));
}

}  // namespace velto::test::network_route_test
