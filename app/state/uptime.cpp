#include "app/state/uptime.h"

#include <chrono>

namespace velto::app::state {

std::uint64_t uptime_ms() {
    static const auto start = std::chrono::steady_clock::now();
    const auto d = std::chrono::steady_clock::now() - start;
    return d.count() < 0 ? 0
                         : static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

}  // namespace velto::app::state
