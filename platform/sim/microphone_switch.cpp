/*
 * Keeps one process-wide flag, created on first use and handed out by reference.
 */
#include "platform/sim/microphone_switch.h"

namespace velto::platform::sim {

std::atomic<bool>& microphone_allowed() {
    static std::atomic<bool> allowed{true};
    return allowed;
}

}  // namespace velto::platform::sim
