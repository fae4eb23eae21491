/*
 * Keeps a meeting's recording time free of pauses and empties capture stores in step with it. A
 * pause freezes the time at one instant, resuming adds the stretch to paused_total_, and
 * elapsed_ms subtracts that total, all under mu_. The drain takes the position as a plain number
 * and locks the store alone.
 */
#include "speech/meeting/meeting_clock.h"

namespace velto::speech::meeting {

bool PausableMeetingClock::paused() const {
    std::lock_guard lk(mu_);
    return paused_at_.has_value();
}

std::uint64_t PausableMeetingClock::elapsed_ms(instant now) const {
    std::lock_guard lk(mu_);
    // A paused clock measures up to the start of the pause. With start 0 s and a pause from 10 s
    // to 14 s, asking at 12 s gives 10,000 ms and asking at 20 s gives 16,000 ms.
    const auto end = paused_at_ ? *paused_at_ : now;
    if (end <= start_) return 0;
    const auto run = end - start_;
    if (run <= paused_total_) return 0;
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(run - paused_total_).count());
}

bool PausableMeetingClock::pause(instant now) {
    std::lock_guard lk(mu_);
    if (paused_at_) return false;
    paused_at_ = now;
    return true;
}

bool PausableMeetingClock::resume(instant now) {
    std::lock_guard lk(mu_);
    if (!paused_at_) return false;
    if (now > *paused_at_) paused_total_ += now - *paused_at_;
    paused_at_.reset();
    return true;
}

void PausableMeetingClock::add_paused(std::chrono::steady_clock::duration stretch) {
    std::lock_guard lk(mu_);
    if (stretch.count() > 0) paused_total_ += stretch;
}

void drain_with_silence(core::audio::SharedCaptureBuffer& shared, Padding padding, std::uint64_t position_ms,
                        std::vector<float>& out) {
    std::lock_guard lk(shared.mu);
    auto& buf = shared.buffer;
    if (padding == Padding::Silence) {
        const std::uint64_t target = position_ms * (core::audio::kTimelineRate / 1000);
        if (buf.timeline() < target) {
            const std::uint64_t more = target - buf.timeline();
            core::audio::reserve_more(buf.samples, more);
            buf.samples.insert(buf.samples.end(), more, 0.0f);
        }
    }
    out.insert(out.end(), buf.samples.begin(), buf.samples.end());
    // Counted before the clear, which would leave a size of zero.
    buf.drained += buf.samples.size();
    buf.samples.clear();
}

}  // namespace velto::speech::meeting
