#pragma once
// The running meeting's clock as a capture sees it: whether the recording is paused, and the
// recording time (paused stretches excluded). The meeting owns the clock; captures only read it.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>

#include <vector>

#include "core/audio/capture_buffer.h"
#include "core/base/runtime.h"

namespace velto::speech::meeting {

class MeetingClock {
public:
    using instant = core::base::Clock::steady_time;
    virtual ~MeetingClock() = default;
    virtual bool paused() const = 0;
    // Recording time in whole milliseconds at `now`; 0 when that would be negative.
    virtual std::uint64_t elapsed_ms(instant now) const = 0;
};

// The plain form: start, paused-at and paused total behind one lock. Every subtraction saturates
// at zero, so a pause or a resume with an earlier instant never makes time run backwards.
class PausableMeetingClock final : public MeetingClock {
public:
    explicit PausableMeetingClock(instant start) : start_(start) {}
    bool paused() const override;
    std::uint64_t elapsed_ms(instant now) const override;
    // True when it paused a running clock; false (nothing changes) when it was paused already.
    bool pause(instant now);
    // True when it resumed a paused clock (the pause counts from its start to `now`, 0 when `now`
    // is earlier); false when the clock was running.
    bool resume(instant now);
    // Leaves a stretch out of the recorded time (the PC slept).
    void add_paused(std::chrono::steady_clock::duration stretch);

private:
    mutable std::mutex mu_;
    instant start_;
    std::optional<instant> paused_at_;
    std::chrono::steady_clock::duration paused_total_{0};
};

// Taking a meeting's samples out of a capture store. Silence fills the timeline up to the meeting
// clock's position first, so each source's audio stays aligned with recording time.
// Under the store's lock: with Padding::Silence, appends zeros until the timeline reaches
// position_ms; then moves every sample of the store to `out` and counts them as drained.
enum class Padding { None, Silence };
void drain_with_silence(core::audio::SharedCaptureBuffer& buffer, Padding padding, std::uint64_t position_ms,
                        std::vector<float>& out);

}  // namespace velto::speech::meeting
