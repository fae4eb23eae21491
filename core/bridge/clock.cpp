/*
 * Reads the system clock as an unsigned count of whole milliseconds.
 */
#include "core/bridge/clock.h"

#include <chrono>

namespace velto::core::bridge {

std::uint64_t now_ms() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    // Without the check a negative count would wrap to an enormous time.
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

}  // namespace velto::core::bridge
