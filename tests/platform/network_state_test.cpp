#include "platform/network_state.h"

#include <gtest/gtest.h>

#include "platform/sim/pc_state.h"

namespace velto::test::network_state_test {

using namespace platform::network_state;
namespace sim = platform::sim;

TEST(ConnectionCostRule, ACostPerUseRoamingOrBeingOverTheLimitIsMetered) {
    constexpr std::uint32_t kUnknown = 0, kUnrestricted = 1, kFixed = 2, kVariable = 3;
    const struct {
        ConnectionCost cost;
        bool metered;
    } cases[] = {
        {{kVariable, false, false}, true},       // a mobile connection
        {{kFixed, false, false}, true},          // a plan with a fixed allowance
        {{kUnrestricted, false, false}, false},  // a home network
        {{kUnrestricted, true, false}, true},    // ... while roaming
        {{kUnrestricted, false, true}, true},    // ... over its data limit
        {{kUnknown, false, false}, false},
        {{7, false, false}, false},  // a kind this program does not know
        // Nothing readable is not metered; each reading counts on its own.
        {{std::nullopt, std::nullopt, std::nullopt}, false},
        {{std::nullopt, true, std::nullopt}, true},
        {{kVariable, std::nullopt, std::nullopt}, true},
        {{kUnrestricted, std::nullopt, true}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cost_is_metered(c.cost), c.metered)
            << c.cost.cost_type.value_or(99) << " " << c.cost.roaming.value_or(false) << " "
            << c.cost.over_data_limit.value_or(false);
}

// The Linux form answers what the simulated PC's connection is: not metered, "Network" at start.
TEST(LinuxNetworkState, AnswersTheSimulatedConnection) {
    const auto before = sim::network();
    EXPECT_EQ(before, sim::SimulatedNetwork{});
    EXPECT_FALSE(connection_is_metered());
    EXPECT_EQ(network_name(), "Network");
    sim::set_network({.metered = true, .name = "Phone"});
    EXPECT_TRUE(connection_is_metered());
    EXPECT_EQ(network_name(), "Phone");
    sim::set_network({.metered = false, .name = std::nullopt});
    EXPECT_FALSE(connection_is_metered());
    EXPECT_EQ(network_name(), std::nullopt);
    sim::set_network(before);
}

}  // namespace velto::test::network_state_test
