#pragma once
// The simulated PC's desktop session, sleep, disk and internet connection, which the dev shell
// changes: whether the session is disconnected (another user switched to), how long the PC slept
// beyond what the process's clocks saw, the free space its disk reports, and whether its connection
// is metered and what its connection profile is called. Linux's session, sleep-counter, disk-space
// and network-state readings answer from them. Process-wide atomics, and one lock held only to copy
// the connection; no waits.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

namespace velto::platform::sim {

std::atomic<bool>& session_disconnected();
// Milliseconds added to the counter that runs on while the PC sleeps.
std::atomic<std::uint64_t>& slept_ms();
// The free bytes the disk reports; negative: the real disk's answer.
std::atomic<std::int64_t>& free_bytes_override();
// Set: the PC refuses to be kept awake, as Windows may refuse a power request.
std::atomic<bool>& keep_awake_refused();

// The internet connection: not metered, named "Network" at start; no name: no connection.
struct SimulatedNetwork {
    bool metered = false;
    std::optional<std::string> name = "Network";
    bool operator==(const SimulatedNetwork&) const = default;
};
SimulatedNetwork network();
void set_network(SimulatedNetwork network);

}  // namespace velto::platform::sim
