/*
 * Feeds known interleaved blocks to the capture converter and checks the 16 kHz mono samples, the
 * counters and the peak. A buffer comes from buffer_for_device and takes blocks through
 * push_samples, which may leave an incomplete frame or an owed output waiting; flush_converter
 * then pays out what is owed. The last test compares one large push with many random ones over the
 * same signal.
 */
#include "core/audio/capture_buffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace velto::core::audio {
namespace {

// Sample i has the value i × step, so with the default step a value read between two samples
// equals the position it was read at, and an output shows where the converter looked.
std::vector<float> ramp(std::size_t n, float step = 1.0f) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<float>(i) * step;
    return v;
}

// Interleaves a mono signal into `channels` channels, channel c carrying value × (c + 1).
std::vector<float> interleave(const std::vector<float>& mono, std::uint16_t channels) {
    std::vector<float> out;
    for (float v : mono)
        for (std::uint16_t c = 0; c < channels; ++c) out.push_back(v * static_cast<float>(c + 1));
    return out;
}

TEST(CaptureBuffer, FreshStoreHasTheDocumentedStartingValues) {
    CaptureBuffer b;
    EXPECT_EQ(b.from_rate, 16000u);
    EXPECT_EQ(b.to_rate, 16000u);
    EXPECT_EQ(b.channels, 1);
    EXPECT_EQ(b.timeline(), 0u);
    auto d = buffer_for_device(0, 0);  // a device reporting nothing still gives a usable converter
    EXPECT_EQ(d.from_rate, 1u);
    EXPECT_EQ(d.channels, 1);
}

TEST(CaptureBuffer, StereoAt48kHzGives160SamplesPer480FrameBlock) {
    auto b = buffer_for_device(48000, 2);
    const auto block = interleave(ramp(480), 2);
    push_samples(b, block);
    EXPECT_EQ(b.mono.size(), 480u);
    // Channel values v and 2v average to 1.5v; output j sits on input 3j.
    ASSERT_EQ(b.samples.size(), 160u);
    for (std::size_t j = 0; j < b.samples.size(); ++j) EXPECT_FLOAT_EQ(b.samples[j], 1.5f * 3.0f * j);
    push_samples(b, block);
    EXPECT_EQ(b.samples.size(), 320u);
    flush_converter(b);  // nothing is owed at a whole multiple of three inputs
    EXPECT_EQ(b.samples.size(), 320u);
}

TEST(CaptureBuffer, At44100HzOutputLiesAtTheInterpolatedInputPosition) {
    auto b = buffer_for_device(44100, 1);
    push_samples(b, ramp(441));
    // 441 / 2.75625 is exactly 160, so output 160 would sit on input 441, the first of the next
    // block. Output 159 sits at 438.24 and finds both its neighbours, 438 and 439, in this one.
    ASSERT_EQ(b.samples.size(), 160u);
    for (std::size_t j = 0; j < 160; ++j) EXPECT_NEAR(b.samples[j], j * 2.75625, 1e-3) << j;
}

TEST(CaptureBuffer, SixteenKilohertzMonoPassesUnchanged) {
    auto b = buffer_for_device(16000, 1);
    const std::vector<float> x{0.1f, -0.2f, 0.3f};
    push_samples(b, x);
    EXPECT_EQ(b.samples, x);
    // With equal rates the samples are not resampled, so produced stays 0 while consumed still
    // counts the three inputs. The flush below must not take that gap for three owed outputs.
    EXPECT_EQ(b.produced, 0u);
    EXPECT_EQ(b.consumed, 3u);
    flush_converter(b);
    EXPECT_EQ(b.samples.size(), 3u);
}

TEST(CaptureBuffer, AnIncompleteFrameWaitsForTheNextBlock) {
    auto b = buffer_for_device(16000, 2);
    push_samples(b, std::vector<float>{0.2f, 0.4f, 0.6f});
    EXPECT_EQ(b.frame, std::vector<float>{0.6f});
    // The 0.6 left over pairs with 0.8 to give 0.7, and 1.0 with 0.0 to give 0.5.
    push_samples(b, std::vector<float>{0.8f, 1.0f, 0.0f});
    EXPECT_TRUE(b.frame.empty());
    ASSERT_EQ(b.samples.size(), 3u);
    EXPECT_FLOAT_EQ(b.samples[0], 0.3f);
    EXPECT_FLOAT_EQ(b.samples[1], 0.7f);
    EXPECT_FLOAT_EQ(b.samples[2], 0.5f);
}

TEST(CaptureBuffer, FlushAppendsOwedOutputsAsTheLastInputOnce) {
    auto b = buffer_for_device(48000, 1);
    push_samples(b, ramp(481));
    ASSERT_EQ(b.samples.size(), 160u);  // output 160 sits on input 480 and waits for input 481
    flush_converter(b);
    ASSERT_EQ(b.samples.size(), 161u);
    EXPECT_FLOAT_EQ(b.samples.back(), 480.0f);
    flush_converter(b);
    EXPECT_EQ(b.samples.size(), 161u);
}

TEST(CaptureBuffer, PeakTracksRawInputIgnoringNotANumber) {
    auto b = buffer_for_device(16000, 1);
    push_samples(b, std::vector<float>{0.1f, -0.9f, std::numeric_limits<float>::quiet_NaN()});
    // Later silence must not lower the peak, which holds the largest magnitude so far; the sign is
    // dropped, so -0.9 counts as 0.9.
    push_samples(b, std::vector<float>(100, 0.0f));
    EXPECT_FLOAT_EQ(b.peak, 0.9f);
    b.peak_from = 10'000;  // not tracking yet
    push_samples(b, std::vector<float>{1.0f});
    EXPECT_FLOAT_EQ(b.peak, 0.9f);
}

TEST(CaptureBuffer, ABlockReachingPastThePeakMarkCountsFromTheMarkOn) {
    // 48 kHz stereo: three device frames to one timeline sample.
    auto b = buffer_for_device(48000, 2);
    b.peak_from = 100;
    std::vector<float> loud_before(2 * 300, 0.8f);  // frames 0 to 299: timeline 0 to 99
    std::vector<float> block = loud_before;
    block.insert(block.end(), 2 * 300, 0.2f);  // frames 300 to 599: timeline 100 to 199
    push_samples(b, block);
    EXPECT_FLOAT_EQ(b.peak, 0.2f);

    auto short_block = buffer_for_device(16000, 1);
    short_block.peak_from = 1000;
    // These fill timeline 0 to 998. The next push is sample 999 and the one after it sample 1000,
    // the first that counts: the mark itself is included.
    push_samples(short_block, std::vector<float>(999, 1.0f));
    EXPECT_FLOAT_EQ(short_block.peak, 0.0f) << "a block that ends before the mark counts for nothing";
    push_samples(short_block, std::vector<float>{0.7f});
    EXPECT_FLOAT_EQ(short_block.peak, 0.0f) << "the last sample before the mark";
    push_samples(short_block, std::vector<float>{0.6f});
    EXPECT_FLOAT_EQ(short_block.peak, 0.6f);
}

TEST(CaptureBuffer, PreparingForAnotherDeviceKeepsTheTimeline) {
    auto b = buffer_for_device(48000, 2);
    push_samples(b, interleave(ramp(480), 2));
    b.drained = 1000;
    b.peak = 0.5f;
    // The old converter has to be flushed before the rate changes. Its counters and last input
    // then restart at zero, so that positions at 44.1 kHz count from the new device's first input.
    prepare_for_device(b, 44100, 6);
    EXPECT_EQ(b.samples.size(), 160u);  // flushed first
    EXPECT_EQ(b.drained, 1000u);
    EXPECT_FLOAT_EQ(b.peak, 0.5f);
    EXPECT_EQ(b.from_rate, 44100u);
    EXPECT_EQ(b.channels, 6);
    EXPECT_EQ(b.consumed, 0u);
    EXPECT_EQ(b.produced, 0u);
    EXPECT_EQ(b.last, 0.0f);

    auto whole = take(b);
    EXPECT_EQ(whole.samples.size(), 160u);
    EXPECT_EQ(whole.drained, 1000u);
    EXPECT_EQ(b.timeline(), 0u);
    EXPECT_EQ(b.from_rate, 16000u);
}

// Whatever the block sizes, the output equals converting the whole signal at once.
TEST(CaptureBuffer, BlockBoundariesLeaveNoTrace) {
    struct Case {
        std::uint32_t rate;
        std::uint16_t channels;
    };
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    for (const Case c : {Case{48000, 2}, Case{44100, 1}, Case{44100, 6}, Case{48000, 5}, Case{16000, 3}}) {
        // 9,001 is not a multiple of 3, so at 48 kHz the flush has something to add: 3,000.33
        // rounds up to 3,001 outputs. At 44.1 kHz, 3,265.67 becomes 3,266.
        std::vector<float> signal(c.channels * 9'001);
        for (auto& v : signal) v = value(rng);
        auto whole = buffer_for_device(c.rate, c.channels);
        push_samples(whole, signal);
        flush_converter(whole);

        auto pieces = buffer_for_device(c.rate, c.channels);
        // Sizes count single values, not frames, so a block can end inside a frame. A size of 0
        // tries an empty push, after which the loop draws again without advancing.
        std::uniform_int_distribution<std::size_t> size(0, 1500);
        for (std::size_t at = 0; at < signal.size();) {
            const std::size_t n = std::min(size(rng), signal.size() - at);
            push_samples(pieces, std::span<const float>(signal.data() + at, n));
            at += n;
        }
        flush_converter(pieces);
        ASSERT_EQ(pieces.samples.size(), whole.samples.size()) << c.rate << "/" << c.channels;
        // The equality is exact: an output position that gathered rounding from block to block
        // would fail here.
        for (std::size_t i = 0; i < whole.samples.size(); ++i)
            ASSERT_EQ(pieces.samples[i], whole.samples[i]) << c.rate << "/" << c.channels << " at " << i;
        // The output covers the input's duration.
        EXPECT_EQ(whole.samples.size(), (9'001ull * 16000 + c.rate - 1) / c.rate);
    }
}

}  // namespace
}  // namespace velto::core::audio
