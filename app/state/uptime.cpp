#include "app/state/uptime.h"

#include <chrono>

namespace velto::app::state {
namespace {

// Taken while the program loads, before anything can ask.
const std::chrono::steady_clock::time_point g_start = std::chrono::steady_clock::now();

}  // namespace

std::uint64_t uptime_ms() {
    const auto d = std::chrono::steady_clock::now() - g_start;
    return d.count() < 0 ? 0
                         : static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

}  // namespace velto::app::state
