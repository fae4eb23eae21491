#include "platform/power.h"

#include <atomic>
#include <mutex>

namespace velto::platform {

void keep_full_speed(Pace pace) {
    static std::atomic<Pace> requested{Pace::SystemDecides};
    requested.store(pace, std::memory_order_relaxed);
}

// Linux sleeps on its own terms: the hold is only recorded, so its changes read as on Windows.
std::expected<SleepChange, std::string> hold_off_sleep(IdleSleep sleep) {
    static std::mutex mu;
    static IdleSleep state = IdleSleep::Allowed;
    std::lock_guard lock(mu);
    if (state == sleep) return SleepChange::None;
    state = sleep;
    return sleep == IdleSleep::HeldOff ? SleepChange::HeldOff : SleepChange::AllowedAgain;
}

}  // namespace velto::platform
