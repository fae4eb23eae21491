#include <charconv>
#include <cstdint>
#include <sstream>
#include <vector>

#include <fmt/format.h>

#include "platform/file.h"
#include "platform/linux/network_name.h"
#include "platform/network.h"
#include "platform/sim/pc_state.h"

namespace velto::platform {
namespace linux_form {
namespace {

std::optional<std::uint32_t> hex(std::string_view text) {
    std::uint32_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, 16);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return v;
}

}  // namespace

std::optional<std::string> default_route_name(std::string_view route_table) {
    constexpr std::uint32_t kUp = 0x1;
    std::optional<std::string> best;
    std::uint32_t best_metric = 0;
    std::istringstream lines{std::string(route_table)};
    std::string line;
    std::getline(lines, line);  // the heading
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string iface, destination, gateway, flags, refs, use, metric;
        if (!(fields >> iface >> destination >> gateway >> flags >> refs >> use >> metric)) continue;
        const auto dest = hex(destination), gw = hex(gateway), fl = hex(flags);
        std::uint32_t m = 0;
        if (std::from_chars(metric.data(), metric.data() + metric.size(), m).ec != std::errc()) continue;
        if (!dest || !gw || !fl || *dest != 0 || !(*fl & kUp)) continue;
        if (best && m >= best_metric) continue;
        // The table holds the address in the machine's (little-endian) byte order.
        best = fmt::format("{} via {}.{}.{}.{}", iface, *gw & 0xFF, (*gw >> 8) & 0xFF, (*gw >> 16) & 0xFF, *gw >> 24);
        best_metric = m;
    }
    return best;
}

}  // namespace linux_form

std::optional<std::string> network_name() {
    // The simulated PC's connection comes first: without one there is no network, and a move to
    // another of its networks is a move.
    const auto simulated = sim::network().name;
    if (!simulated) return std::nullopt;
    const auto text = read_whole("/proc/net/route", 1u << 20);
    if (!text) return simulated;
    const auto route = linux_form::default_route_name(*text);
    if (!route) return simulated;
    return fmt::format("{} ({})", *simulated, *route);
}

}  // namespace velto::platform
