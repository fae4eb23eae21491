/*
 * Feeds default_route_name whole routing tables as text and compares the name it builds,
 * "interface via gateway", or nothing when no default route is up. A table that is empty, holds
 * only the heading or has a malformed row gives nothing rather than an error.
 */
#include "platform/linux/network_name.h"

#include <gtest/gtest.h>

namespace velto::platform::linux_form {
namespace {

constexpr const char* kHeading =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

// Addresses are hex with the lowest byte first: 010200C0 reads from its end as C0 00 02 01, so
// 192.0.2.1. Flag bit 1 means up, which is why tun0 with 0002 loses despite its metric of 5.
TEST(DefaultRouteName, TheUpDefaultRouteWithTheLowestMetricNamesTheNetwork) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"", std::nullopt},
        {kHeading, std::nullopt},
        {std::string(kHeading) + "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n", std::nullopt},
        {std::string(kHeading) + "eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n"
                                 "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n",
         "eth0 via 192.0.2.1"},
        // Wi-Fi over the cable: the lower metric wins; a route that is down does not count.
        {std::string(kHeading) + "eth0\t00000000\t010200C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
                                 "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
                                 "tun0\t00000000\t01000A0A\t0002\t0\t0\t5\t00000000\t0\t0\t0\n",
         "wlan0 via 192.168.1.1"},
        {std::string(kHeading) + "eth0\tzz\t010200C0\t0003\t0\t0\t0\n", std::nullopt},
    };
    for (const auto& [table, name] : cases) EXPECT_EQ(default_route_name(table), name) << table;
}

}  // namespace
}  // namespace velto::platform::linux_form
