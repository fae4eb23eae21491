#include "speech/meeting_drain.h"

namespace velto::speech::meeting {

void drain_with_silence(core::audio::SharedCaptureBuffer& shared, bool pad, std::uint64_t position_ms,
                        std::vector<float>& out) {
    std::lock_guard lk(shared.mu);
    auto& buf = shared.buffer;
    if (pad) {
        const std::uint64_t target = position_ms * (core::audio::kTimelineRate / 1000);
        if (buf.timeline() < target) {
            const std::uint64_t more = target - buf.timeline();
            core::audio::reserve_more(buf.samples, more);
            buf.samples.insert(buf.samples.end(), more, 0.0f);
        }
    }
    out.insert(out.end(), buf.samples.begin(), buf.samples.end());
    buf.drained += buf.samples.size();
    buf.samples.clear();
}

}  // namespace velto::speech::meeting
