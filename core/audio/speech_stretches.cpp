/*
 * Finds speech by loudness alone. Both trim_silence() and speech_stretches() derive one threshold
 * from the peak of the whole input and test it frame by frame with loud(). The first returns a
 * view between the outermost loud frames plus a margin; the second joins loud frames into runs and
 * merges neighbouring runs into groups.
 */
#include "core/audio/speech_stretches.h"

#include <algorithm>
#include <cmath>

namespace velto::core::audio {
namespace {

constexpr std::size_t kLeadIn = 3'200;          // 200 ms kept before the first speech
constexpr std::size_t kTail = 1'120;            // the last loud frame plus 50 ms
constexpr std::size_t kSplitQuietFrames = 25;   // 500 ms of quiet
constexpr std::size_t kMinRunSamples = 15'999;  // a run must be longer than this (1 s) to be closed

std::size_t frame_count(std::size_t n) { return (n + kFrameSamples - 1) / kFrameSamples; }

// The frame must be below frame_count(), which keeps start inside the input and len at least 1 for
// a short last frame. A NaN sample makes its whole frame quiet, because a NaN rms fails the
// comparison.
bool loud(std::span<const float> samples, std::size_t frame, float threshold) {
    const std::size_t start = frame * kFrameSamples;
    const std::size_t len = std::min(kFrameSamples, samples.size() - start);
    float sum = 0.0f;
    for (std::size_t i = start; i < start + len; ++i) sum += samples[i] * samples[i];
    const float rms = std::min(std::sqrt(sum / static_cast<float>(len)), 1.0f);
    return rms >= threshold;
}

}  // namespace

float loudness_threshold(std::span<const float> samples) {
    float peak = 0.0f;
    for (float s : samples) {
        if (!std::isnan(s)) peak = std::max(peak, std::abs(s));
    }
    return std::max(peak * 0.02f, 0.002f);
}

std::span<const float> trim_silence(std::span<const float> samples) {
    if (samples.empty()) return {};
    const float threshold = loudness_threshold(samples);
    const std::size_t frames = frame_count(samples.size());
    std::size_t first = 0;
    while (first < frames && !loud(samples, first, threshold)) ++first;
    if (first == frames) return {};
    // The search backwards needs no bounds check: the loud frame at first stops it.
    std::size_t last = frames - 1;
    while (!loud(samples, last, threshold)) --last;
    // Compared before subtracting because the indices are unsigned. A first loud frame 12 starts
    // at 3,840 and gives 640; frame 9 starts at 2,880 and gives 0.
    const std::size_t start = first * kFrameSamples < kLeadIn ? 0 : first * kFrameSamples - kLeadIn;
    const std::size_t end = std::min(last * kFrameSamples + kTail, samples.size());
    return samples.subspan(start, end - start);
}

std::vector<Stretch> speech_stretches(std::span<const float> samples, std::size_t max_stretches) {
    const float threshold = loudness_threshold(samples);
    std::vector<Stretch> runs;
    std::size_t quiet = 0;
    for (std::size_t f = 0, frames = frame_count(samples.size()); f < frames; ++f) {
        if (!loud(samples, f, threshold)) {
            ++quiet;
            continue;
        }
        const std::size_t s = f * kFrameSamples;
        const std::size_t e = std::min(s + kFrameSamples, samples.size());
        // Quiet alone does not split: after a run shorter than 1 s the next loud frame extends
        // that run across the gap, however long.
        if (runs.empty() || (quiet >= kSplitQuietFrames && runs.back().size() > kMinRunSamples)) {
            runs.push_back({s, e});
        } else {
            runs.back().end = e;
        }
        quiet = 0;
    }
    if (runs.empty()) return {};
    const std::size_t n = std::max<std::size_t>(max_stretches, 1);
    // Rounded up so that there are never more than n groups: 7 runs with n = 3 give groups of 3, 3
    // and 1.
    const std::size_t group = (runs.size() + n - 1) / n;
    std::vector<Stretch> out;
    for (std::size_t i = 0; i < runs.size(); i += group) {
        const std::size_t last = std::min(i + group, runs.size()) - 1;
        out.push_back({runs[i].start, runs[last].end});
    }
    return out;
}

}  // namespace velto::core::audio
