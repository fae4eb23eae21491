#pragma once
#include <cstdint>

namespace velto::app::state {

// Milliseconds since the process started (the instant is taken while the program loads, so no
// caller sees a time before another caller's).
std::uint64_t uptime_ms();

}  // namespace velto::app::state
