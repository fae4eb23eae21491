#pragma once
#include <cstdint>

namespace velto::app::state {

// Milliseconds since the process-wide start instant, which is taken at the first call (so the
// first call gives 0).
std::uint64_t uptime_ms();

}  // namespace velto::app::state
