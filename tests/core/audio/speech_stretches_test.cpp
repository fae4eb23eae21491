/*
 * Checks how silence is trimmed from a recording and how speech is cut into stretches, using
 * synthetic takes whose sample positions can be worked out by hand. Lengths are given in
 * milliseconds at 16 samples each, and expected ranges are sample offsets with an exclusive end.
 */
#include "core/audio/speech_stretches.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velto::core::audio {
namespace {

// A take built from pieces of silence and of a 0.5 amplitude tone, lengths in milliseconds.
struct Take {
    std::vector<float> samples;
    Take& quiet(int ms) {
        samples.insert(samples.end(), static_cast<std::size_t>(ms) * 16, 0.0f);
        return *this;
    }
    Take& loud(int ms, float amplitude = 0.5f) {
        // Flipping the sign on every sample gives each one the same magnitude, so peak and RMS
        // both equal the amplitude in any full frame.
        for (int i = 0; i < ms * 16; ++i) samples.push_back(i % 2 ? amplitude : -amplitude);
        return *this;
    }
};

// Turns a view back into offsets. The part must point into all, or the pointer subtraction is
// undefined; an empty part may point anywhere, so it is answered first.
std::pair<std::size_t, std::size_t> range_of(std::span<const float> all, std::span<const float> part) {
    if (part.empty()) return {0, 0};
    const auto start = static_cast<std::size_t>(part.data() - all.data());
    return {start, start + part.size()};
}

TEST(TrimSilenceTest, KeepsSpeechWithItsMargins) {
    struct Case {
        const char* name;
        std::vector<float> samples;
        std::pair<std::size_t, std::size_t> want;
    };
    std::vector<float> frame5(16'000, 0.0f);
    for (std::size_t i = 1'600; i < 1'920; ++i) frame5[i] = 0.5f;
    std::vector<float> partial_end(1'000, 0.0f);  // frames 0..3, the last one partial (40 samples)
    partial_end[990] = 1.0f;
    // Trimming keeps 3,200 samples before the first loud frame and 800 after the last, cut off at
    // the ends of the take. Frame 5 covers 1,600 to 1,920, so its start is held at 0 and its end
    // becomes 2,720.
    Case cases[] = {
        {"silence", std::vector<float>(16'000, 0.0f), {0, 0}},
        {"empty", {}, {0, 0}},
        {"only frame 5 loud", frame5, {0, 2'720}},
        {"speech in the middle", Take{}.quiet(1000).loud(500).quiet(1000).samples, {16'000 - 3'200, 24'000 + 800}},
        {"loud partial frame at the end", partial_end, {0, 1'000}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(range_of(c.samples, trim_silence(c.samples)), c.want) << c.name;
    }
}

TEST(TrimSilenceTest, ThresholdFollowsThePeakWithAFloor) {
    // The threshold is 2% of the peak magnitude but at least 0.002: a peak of 0.05 would give
    // 0.001 and is raised. NaN is skipped when the peak is sought.
    EXPECT_FLOAT_EQ(loudness_threshold(std::vector<float>{0.0f, 1.0f, -0.3f}), 0.02f);
    EXPECT_FLOAT_EQ(loudness_threshold(std::vector<float>{0.05f}), 0.002f);
    EXPECT_FLOAT_EQ(loudness_threshold(std::vector<float>{std::numeric_limits<float>::quiet_NaN(), -0.5f}), 0.01f);
    // A quiet hum under the floor is silence even though it is 100% of its own peak.
    EXPECT_TRUE(trim_silence(std::vector<float>(3'200, 0.001f)).empty());
}

TEST(SpeechStretchesTest, RunsSplitOnLongPausesAfterASecond) {
    struct Case {
        const char* name;
        std::vector<float> samples;
        std::size_t max;
        std::vector<Stretch> want;
    };
    // A pause splits only if it is long enough and the run before it has lasted a second: 600 ms
    // splits after 1,500 ms of sound but not after 800, and 400 ms does not split. A joined
    // stretch includes the pause, as in 12,800 + 9,600 + 12,800 = 35,200.
    Case cases[] = {
        {"two short bursts stay one run", Take{}.loud(800).quiet(600).loud(800).samples, 8, {{0, 35'200}}},
        {"two long bursts 600 ms apart",
         Take{}.loud(1500).quiet(600).loud(1500).samples,
         8,
         {{0, 24'000}, {33'600, 57'600}}},
        {"two long bursts 400 ms apart", Take{}.loud(1500).quiet(400).loud(1500).samples, 8, {{0, 54'400}}},
        {"one partial frame", std::vector<float>(319, 0.5f), 8, {{0, 319}}},
        {"silence", std::vector<float>(3'200, 0.0f), 8, {}},
        {"max below one counts as one", Take{}.loud(1500).quiet(600).loud(1500).samples, 0, {{0, 57'600}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(speech_stretches(c.samples, c.max), c.want) << c.name;
    }
}

TEST(SpeechStretchesTest, ManyRunsAreGroupedEvenly) {
    Take t;
    for (int i = 0; i < 20; ++i) t.loud(1000).quiet(600);
    const auto stretches = speech_stretches(t.samples, 8);
    // Twenty runs over at most eight stretches need 20 / 8, rounded up to 3, runs in each.
    ASSERT_EQ(stretches.size(), 7u);  // groups of three, the last of two
    const std::size_t period = 1'600 * 16;
    // A stretch ends with its last run, without the pause after it: 2 * 25,600 + 16,000 = 67,200.
    EXPECT_EQ(stretches[0], (Stretch{0, 2 * period + 16'000}));
    EXPECT_EQ(stretches[6], (Stretch{18 * period, 19 * period + 16'000}));
}

}  // namespace
}  // namespace velto::core::audio
