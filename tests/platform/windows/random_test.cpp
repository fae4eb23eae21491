/*
 * Draws from the system's random source and checks that draws differ, that a large one is filled
 * throughout and that an empty one succeeds.
 */
#include "platform/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <vector>

namespace velto::platform {
namespace {

TEST(WindowsRandom, FillsEveryByteAndDiffersBetweenDraws) {
    std::set<std::vector<std::byte>> draws;
    for (int i = 0; i < 8; ++i) {
        std::vector<std::byte> bytes(32);
        ASSERT_TRUE(system_random().fill(bytes).has_value());
        draws.insert(bytes);
    }
    EXPECT_EQ(draws.size(), 8u);

    // A large draw uses every byte value: nothing is left zero or stuck.
    std::vector<std::byte> big(1 << 16);
    ASSERT_TRUE(system_random().fill(big).has_value());
    std::array<int, 256> counts{};
    for (auto b : big) ++counts[static_cast<unsigned>(b)];
    // 65,536 bytes over 256 values make about 256 of each, so a missing value is practically never
    // chance.
    EXPECT_GT(*std::min_element(counts.begin(), counts.end()), 0);
    EXPECT_TRUE(system_random().fill({}).has_value());
}

}  // namespace
}  // namespace velto::platform
