#pragma once
// The recognition library's log-mel frames of samples that are all zero, known without computing
// them, and the framing they follow.
//
// The library pads every input with 30 s of zeros (and 200 samples on either side) and takes a
// frame every 160 samples, each reading 400. A frame of zeros has no power in any band: the library
// floors that at 1e-10, takes its log10 (in double, held as float), raises everything below the
// loudest value less 8 to that value (nothing here: every value is the loudest) and scales it as
// (x + 4) / 4. So every band of every frame holds one value, the same for any number of zeros.
//
// Computing them costs the library some milliseconds for any input: it pads the input to more than
// 30 s, transforms the frames that read samples and scales some 250,000 values. The engine's
// warm-up transcribes half a second of silence, so it hands the library these frames instead.
#include <cmath>
#include <cstddef>

namespace velto::speech::engine {

// The library's framing: a frame every 160 samples, reading 400, 200 on either side of its middle.
constexpr std::size_t kFrameStep = 160;
constexpr std::size_t kFrameReach = 200;
constexpr std::size_t kFrameSize = 400;

struct SilenceMel {
    // The frames the library holds for the samples: theirs and those of the padding.
    int frames = 0;
    // The frames that read the samples: the length the library transcribes (10 ms each).
    int frames_of_samples = 0;
    // The value of every band of every frame.
    float value = 0.0f;
};

// The library's log-mel frames of `samples` zeros, for at least one frame's 400 samples (below that
// the library reads past the input for its padding at the start).
inline SilenceMel silence_mel(std::size_t samples) {
    constexpr long long kPadding = 16'000LL * 30;
    constexpr auto kReach = static_cast<long long>(kFrameReach);
    constexpr auto kFrame = static_cast<long long>(kFrameSize);
    constexpr auto kStep = static_cast<long long>(kFrameStep);
    const auto n = static_cast<long long>(samples);
    SilenceMel s;
    s.frames = static_cast<int>((n + kPadding + 2 * kReach - kFrame) / kStep);
    s.frames_of_samples = static_cast<int>(1 + (n + kReach - kFrame) / kStep);
    // The floor is the loudest value, so the raising leaves it as it is.
    const float floor = static_cast<float>(std::log10(1e-10));
    s.value = static_cast<float>((static_cast<double>(floor) + 4.0) / 4.0);
    return s;
}

}  // namespace velto::speech::engine
