#pragma once
// Two questions about the PC's current internet connection, for large transfers that can wait:
// whether the connection costs money per use (metered), and the name of its connection profile (a
// new name: the PC moved to another network). Neither reports an error: a connection whose cost
// cannot be read is not metered, and a profile that cannot be read has no name.
//
// On Windows both ask the system's network information (one fresh connection profile per call,
// released before the call returns); on Linux they answer what the simulated PC says
// (platform/sim/pc_state.h), which the dev shell and the tests set. Blocking calls: run them on the
// blocking pool, never on the main thread. No state between calls; any number may run at once.
//
//     if (!network_state::connection_is_metered()) start_download();
//     if (network_state::network_name() != last_name) retry_now();
//
// (platform/network.h's network_name is another reading, of the system's list of networks, for
// noticing that the PC went back online.)
#include <cstdint>
#include <optional>
#include <string>

namespace velto::platform::network_state {

// True when the current internet connection is metered; false when it is not, when there is no
// connection, or when nothing can be read.
bool connection_is_metered();

// The profile name of the current internet connection; none without a connection profile or when
// it cannot be read. An empty name is a name like any other.
std::optional<std::string> network_name();

// Whether the PC has an internet connection at all. Windows' own connection answers each request by
// itself (true here; a request without a connection fails in the transport); the simulated PC
// without a connection answers false, and velto's HTTP client then sends nothing.
bool has_connection();

// Whether the system says the PC has no internet connection now (Windows: it has no internet
// connection profile; the simulated PC: none is set). False when that cannot be read: for what a
// failure is called, never for whether a request is sent.
bool known_without_connection();

// The system's kinds of connection cost.
enum class CostType : std::uint32_t { Unknown = 0, Unrestricted = 1, Fixed = 2, Variable = 3 };

// What the system says of a connection's cost; each reading is none when it could not be read.
struct ConnectionCost {
    std::optional<std::uint32_t> cost_type;
    std::optional<bool> roaming;
    std::optional<bool> over_data_limit;
};

// The rule: a fixed or variable cost, roaming, or being over the data limit makes a connection
// metered; each reading that could not be read counts as not metered. A connection approaching its
// limit, but not over it, is not metered (the system's approaching flag is not read at all).
bool cost_is_metered(const ConnectionCost& cost);

}  // namespace velto::platform::network_state
