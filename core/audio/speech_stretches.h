#pragma once
// Preparing a take for transcription on this PC: cutting the quiet before the first and after the
// last speech, and cutting the rest into a few stretches of speech whose languages are read one by
// one. Both work on 16 kHz mono samples in frames of 320 samples (20 ms) and call a frame loud
// when its root mean square reaches 2% of the input's peak (at least 0.002).
#include <cstddef>
#include <span>
#include <vector>

namespace velto::core::audio {

constexpr std::size_t kFrameSamples = 320;

// A half-open range [start, end) of sample indices.
struct Stretch {
    std::size_t start = 0;
    std::size_t end = 0;
    std::size_t size() const { return end - start; }
    friend bool operator==(const Stretch&, const Stretch&) = default;
};

// The loudness floor for this input: 2% of its peak (samples that are not numbers ignored), at least 0.002.
float loudness_threshold(std::span<const float> samples);

// The samples from 200 ms before the first loud frame to 50 ms after the last one; empty when
// nothing is loud. A view into the input.
std::span<const float> trim_silence(std::span<const float> samples);

// At most max_stretches stretches of speech, in order. Loud frames form runs; a run is closed by
// 500 ms of quiet once it is at least 1 s long; neighbouring runs are then grouped evenly.
std::vector<Stretch> speech_stretches(std::span<const float> samples, std::size_t max_stretches);

}  // namespace velto::core::audio
