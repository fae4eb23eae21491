#include "platform/sim/pc_state.h"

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

}  // namespace velto::platform::sim
