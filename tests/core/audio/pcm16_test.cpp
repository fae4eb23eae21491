/*
 * Pins the conversion between float samples and 16-bit PCM, for single values and for
 * little-endian bytes.
 */
#include "core/audio/pcm16.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velto::core::audio {
namespace {

TEST(Pcm16, ConversionBothWays) {
    // Samples are limited to ±1, scaled by 32767 and cut towards zero: 0.5 gives 16383.5, stored
    // as 16383. NaN becomes 0.
    const std::vector<std::pair<float, std::int16_t>> to_disk = {
        {1.5f, 32767}, {1.0f, 32767},   {-1.0f, -32767}, {-3.0f, -32767},
        {0.5f, 16383}, {-0.5f, -16383}, {0.0f, 0},       {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (const auto& [sample, pcm] : to_disk) EXPECT_EQ(to_pcm16(sample), pcm) << sample;
    EXPECT_EQ(from_pcm16(32767), 1.0f);
    // Reading does not clamp, so the lowest code lands slightly below -1.
    EXPECT_EQ(from_pcm16(-32768), -32768.0f / 32767.0f);
    EXPECT_EQ(pcm16_bytes(std::vector<float>{1.0f, -1.0f}), std::string("\xff\x7f\x01\x80", 4));
    // A last odd byte is no sample.
    EXPECT_EQ(samples_of_pcm16(std::string("\xff\x7f\x01", 3)), std::vector<float>{1.0f});
}

}  // namespace
}  // namespace velto::core::audio
