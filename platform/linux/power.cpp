#include "platform/power.h"

#include <atomic>

namespace velto::platform {

void keep_full_speed(Pace pace) {
    static std::atomic<Pace> requested{Pace::SystemDecides};
    requested.store(pace, std::memory_order_relaxed);
}

}  // namespace velto::platform
