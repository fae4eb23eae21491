#include "platform/power.h"

#include <atomic>
#include <mutex>

#include "platform/sim/pc_state.h"

namespace velto::platform {

void keep_full_speed(Pace pace) {
    static std::atomic<Pace> requested{Pace::SystemDecides};
    requested.store(pace, std::memory_order_relaxed);
}

// Linux sleeps on its own terms: the hold is only recorded, so its changes read as on Windows; the
// simulated PC may refuse it as Windows may refuse the power request.
std::expected<SleepChange, std::string> hold_off_sleep(IdleSleep sleep) {
    static std::mutex mu;
    static IdleSleep state = IdleSleep::Allowed;
    std::lock_guard lock(mu);
    if (state == sleep) return SleepChange::None;
    if (sleep == IdleSleep::HeldOff && sim::keep_awake_refused().load())
        return std::unexpected(std::string("power request not set: the simulated PC refuses it"));
    state = sleep;
    return sleep == IdleSleep::HeldOff ? SleepChange::HeldOff : SleepChange::AllowedAgain;
}

}  // namespace velto::platform
