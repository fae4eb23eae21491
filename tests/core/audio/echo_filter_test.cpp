/*
 * Checks the frequency-domain echo filter against plain arithmetic on its taps. One test loads
 * random taps, feeds the far signal block by block and compares the output with a direct
 * convolution; the other shifts two known taps and reads them back. For each block the current
 * spectrum is filled first, then the output is computed, and only then is the history rotated for
 * the next block.
 */
#include "core/audio/echo_filter.h"

#include <gtest/gtest.h>

#include <random>

namespace velto::core::audio {
namespace {

TEST(PartitionedFilter, OutputIsTheConvolutionWithItsTaps) {
    std::mt19937 rng(7);
    std::normal_distribution<float> d(0.0f, 1.0f);
    std::vector<float> h(kEchoTaps);
    for (std::size_t m = 0; m < kEchoTaps; ++m) h[m] = d(rng) * std::exp(-static_cast<float>(m) / 400.0f);
    const std::size_t blocks = 12;
    std::vector<float> x((blocks + 1) * kEchoBlock);
    for (auto& v : x) v = d(rng);
    auto far_at = [&](std::int64_t t) { return t < 0 ? 0.0f : x[static_cast<std::size_t>(t)]; };

    Fft fft(kEchoFrame);
    PartitionedFilter filter;
    filter.from_taps(fft, std::span<const float, kEchoTaps>(h));
    FarSpectra far;
    Spectrum work;
    std::array<float, kEchoFrame> frame;
    for (std::size_t b = 0; b < blocks; ++b) {
        const auto p = static_cast<std::int64_t>(b * kEchoBlock);
        // A frame is the 256 samples before the block followed by the block itself, with zeros
        // before the signal starts. The output replaces it, and only the second half is compared,
        // as the first half carries the wrap-around of circular convolution.
        for (std::size_t i = 0; i < kEchoFrame; ++i) frame[i] = far_at(p - 256 + static_cast<std::int64_t>(i));
        fft.forward_real(frame, far.current().re, far.current().im);
        filter.output(far, fft, work, frame);
        for (std::size_t i = 0; i < kEchoBlock; ++i) {
            double want = 0.0;
            for (std::size_t m = 0; m < kEchoTaps; ++m)
                want += h[m] * far_at(p + static_cast<std::int64_t>(i) - static_cast<std::int64_t>(m));
            ASSERT_NEAR(frame[kEchoBlock + i], want, 2e-3) << "block " << b << " sample " << i;
        }
        far.rotate();
    }
}

TEST(PartitionedFilter, ShiftMovesTheResponseAndDropsWhatFallsOut) {
    struct Case {
        std::int64_t shift;
        std::vector<std::pair<std::size_t, float>> taps;  // non-zero taps afterwards
    };
    // Tap m moves to m - shift. For 400, tap 300 would land at -100 and is dropped, while 1000
    // lands on 600; for -1100, tap 1000 would land at 2100, past the end. The smallest int64 has
    // no positive counterpart, so taking its magnitude by negation would overflow.
    const std::vector<Case> cases{
        {0, {{300, 1.0f}, {1000, 0.5f}}},
        {100, {{200, 1.0f}, {900, 0.5f}}},
        {-100, {{400, 1.0f}, {1100, 0.5f}}},
        {400, {{600, 0.5f}}},
        {-1100, {{1400, 1.0f}}},
        {2047, {}},
        {2048, {}},
        {-2048, {}},
        {1'000'000, {}},
        {std::numeric_limits<std::int64_t>::min(), {}},
    };
    Fft fft(kEchoFrame);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shift);
        std::array<float, kEchoTaps> h{};
        h[300] = 1.0f;
        h[1000] = 0.5f;
        PartitionedFilter filter;
        filter.from_taps(fft, h);
        filter.shift(c.shift, fft);
        if (c.taps.empty()) {
            EXPECT_TRUE(filter.is_zero());
            continue;
        }
        std::array<float, kEchoTaps> got;
        filter.to_taps(fft, got);
        std::array<float, kEchoTaps> want{};
        for (auto [m, v] : c.taps) want[m] = v;
        for (std::size_t m = 0; m < kEchoTaps; ++m) ASSERT_NEAR(got[m], want[m], 1e-5) << "tap " << m;
    }
}

}  // namespace
}  // namespace velto::core::audio
