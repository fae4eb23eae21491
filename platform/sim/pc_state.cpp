/*
 * Holds simulated machine state in function-local statics, each created on first use. Single
 * values are atomics that callers read and write directly, while the network value goes through a
 * mutex.
 */
#include "platform/sim/pc_state.h"

#include <mutex>
#include <utility>

namespace velto::platform::sim {

std::atomic<bool>& session_disconnected() {
    static std::atomic<bool> away{false};
    return away;
}

std::atomic<std::uint64_t>& slept_ms() {
    static std::atomic<std::uint64_t> slept{0};
    return slept;
}

std::atomic<std::int64_t>& free_bytes_override() {
    static std::atomic<std::int64_t> bytes{-1};
    return bytes;
}

std::atomic<bool>& keep_awake_refused() {
    static std::atomic<bool> refused{false};
    return refused;
}

namespace {

struct NetworkSlot {
    std::mutex mu;
    SimulatedNetwork value;
};

NetworkSlot& network_slot() {
    static NetworkSlot slot;
    return slot;
}

}  // namespace

SimulatedNetwork network() {
    auto& slot = network_slot();
    std::lock_guard lock(slot.mu);
    // The copy is made before the guard unlocks, so a concurrent set cannot tear it.
    return slot.value;
}

void set_network(SimulatedNetwork network) {
    auto& slot = network_slot();
    std::lock_guard lock(slot.mu);
    slot.value = std::move(network);
}

}  // namespace velto::platform::sim
