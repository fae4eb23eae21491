#pragma once
// Taking a meeting's samples out of a capture store. Silence fills the timeline up to the meeting
// clock's position first, so each source's audio stays aligned with recording time.
#include <cstdint>
#include <vector>

#include "core/audio/capture_buffer.h"

namespace velto::speech::meeting {

// Under the store's lock: unless `pad` is false, appends zeros until the timeline reaches
// position_ms; then moves every sample of the store to `out` and counts them as drained.
void drain_with_silence(core::audio::SharedCaptureBuffer& buffer, bool pad, std::uint64_t position_ms,
                        std::vector<float>& out);

}  // namespace velto::speech::meeting
