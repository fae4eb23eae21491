/*
 * Checks that UTF-8 text is split into whole visible characters and shortened by their count.
 */
#include "core/base/graphemes.h"

#include <gtest/gtest.h>

namespace velto::core::base::graphemes_test {
namespace {

std::string repeat(std::string_view s, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
}

TEST(Graphemes, ClustersKeepMarksAndModifiersWithTheirCharacter) {
    const std::string thumbs = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";  // thumbs up, skin tone
    const std::string e_accent = "e\xCC\x81";                       // e, combining acute
    // The views are compared while the joined temporary string is still alive.
    EXPECT_EQ(grapheme_clusters(thumbs + e_accent + "x"), (std::vector<std::string_view>{thumbs, e_accent, "x"}));
    EXPECT_TRUE(grapheme_clusters("").empty());
}

TEST(Graphemes, ShorteningCountsClustersNotBytes) {
    const std::string thumbs = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";
    EXPECT_EQ(shorten_to_clusters(repeat("a", 48), 48), repeat("a", 48));
    // The ellipsis takes one of the 48 places, so 47 letters stay.
    EXPECT_EQ(shorten_to_clusters(repeat("a", 49), 48), repeat("a", 47) + "\u2026");
    // Each thumb is two code points in 8 bytes but one cluster, so 384 bytes fit a limit of 48.
    EXPECT_EQ(shorten_to_clusters(repeat(thumbs, 48), 48), repeat(thumbs, 48));
    EXPECT_EQ(shorten_to_clusters(repeat(thumbs, 49), 48), repeat(thumbs, 47) + "\u2026");
    EXPECT_EQ(shorten_to_clusters("abc", 0), "");
}

}  // namespace
}  // namespace velto::core::base::graphemes_test
