#include "speech/meeting_clock.h"

namespace velto::speech {

bool PausableMeetingClock::paused() const {
    std::lock_guard lk(mu_);
    return paused_at_.has_value();
}

std::uint64_t PausableMeetingClock::elapsed_ms(instant now) const {
    std::lock_guard lk(mu_);
    const auto end = paused_at_ ? *paused_at_ : now;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(end - start_ - paused_total_).count();
    return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

void PausableMeetingClock::pause(instant now) {
    std::lock_guard lk(mu_);
    if (!paused_at_) paused_at_ = now;
}

void PausableMeetingClock::resume(instant now) {
    std::lock_guard lk(mu_);
    if (paused_at_) {
        paused_total_ += now - *paused_at_;
        paused_at_.reset();
    }
}

}  // namespace velto::speech
