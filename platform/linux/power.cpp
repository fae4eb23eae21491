#include "platform/power.h"

#include <atomic>

namespace velto::platform {

void keep_full_speed(bool busy) {
    static std::atomic<bool> requested{false};
    requested.store(busy, std::memory_order_relaxed);
}

}  // namespace velto::platform
