/*
 * Checks the pixels that icon_with_dot and badge_dot draw, and the text rules for note links,
 * plain ids and https addresses. The drawing tests sample single pixels of RGBA buffers through
 * one helper, on both sides of the colour edges along a row. The text test runs a table of links
 * through open_note_id, then tries is_plain_id and is_https directly. No state is shared between
 * the tests.
 */
#include "core/desktop_signs/desktop_signs.h"

#include <gtest/gtest.h>

#include <boost/url/parse.hpp>

namespace velto::core::desktop_signs {
namespace {

using Pixels = std::vector<std::uint8_t>;

// Rows lie one after another, four bytes a pixel: (22, 22) at width 32 starts at (22 * 32 + 22) *
// 4 = 2904. Nothing is bounds-checked, so x and y must lie inside the image.
std::vector<std::uint8_t> pixel(const Pixels& px, std::uint32_t width, std::uint32_t x, std::uint32_t y) {
    const auto at = (std::size_t{y} * width + x) * 4;
    return {px[at], px[at + 1], px[at + 2], px[at + 3]};
}

TEST(DesktopSigns, TheDotSitsLowerRightWithItsWhiteRingAndLeavesTheRestAlone) {
    const Pixels grey(32 * 32 * 4, 7);
    const auto red = icon_with_dot(grey, 32, 32, kRedDot);
    // A fatal check, because the pixel reads below would run past a shorter buffer.
    ASSERT_EQ(red.size(), grey.size());
    // Centre (22.4, 22.4), radius 8, ring to 9.92 (pixel centres at +0.5).
    const std::vector<std::uint8_t> dot{229, 57, 53, 255}, white{255, 255, 255, 255}, kept{7, 7, 7, 7};
    EXPECT_EQ(pixel(red, 32, 22, 22), dot);
    EXPECT_EQ(pixel(red, 32, 29, 22), dot);    // d = 7.1
    EXPECT_EQ(pixel(red, 32, 30, 22), white);  // d = 8.1
    EXPECT_EQ(pixel(red, 32, 31, 22), white);  // d = 9.1
    EXPECT_EQ(pixel(red, 32, 12, 22), white);  // d = 9.9
    EXPECT_EQ(pixel(red, 32, 11, 22), kept);   // d = 10.9
    EXPECT_EQ(pixel(red, 32, 0, 0), kept);
    EXPECT_EQ(pixel(icon_with_dot(grey, 32, 32, kAmberDot), 32, 22, 22),
              (std::vector<std::uint8_t>{245, 158, 11, 255}));

    // Buffers that do not fit their size, and a zero side, come back as they were.
    const Pixels short_by_one(32 * 32 * 4 - 1, 7);
    EXPECT_EQ(icon_with_dot(short_by_one, 32, 32, kRedDot), short_by_one);
    EXPECT_EQ(icon_with_dot({}, 0, 0, kRedDot), Pixels{});
}

TEST(DesktopSigns, TheBadgeIsARedDiscInAWhiteRingWithTransparentCorners) {
    const auto badge = badge_dot(16);
    ASSERT_EQ(badge.size(), 16u * 16 * 4);
    EXPECT_EQ(pixel(badge, 16, 8, 8), (std::vector<std::uint8_t>{229, 57, 53, 255}));
    EXPECT_EQ(pixel(badge, 16, 13, 8), (std::vector<std::uint8_t>{229, 57, 53, 255}));    // d = 5.5
    EXPECT_EQ(pixel(badge, 16, 14, 8), (std::vector<std::uint8_t>{255, 255, 255, 255}));  // d = 6.5
    EXPECT_EQ(pixel(badge, 16, 15, 8), (std::vector<std::uint8_t>{255, 255, 255, 255}));  // d = 7.5
    // The corner pixel's centre is 7.5 from the middle on both axes, so d = 10.6, outside the
    // ring, and even its alpha stays 0.
    EXPECT_EQ(pixel(badge, 16, 0, 0), (std::vector<std::uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(pixel(badge, 16, 15, 15), (std::vector<std::uint8_t>{0, 0, 0, 0}));
}

TEST(DesktopSigns, TextTests) {
    struct Case {
        std::string text;
        std::optional<std::string> note;
    };
    // Scheme and host match in any case, while the id keeps its own case and loses trailing
    // slashes. An id may have 128 characters but not 129.
    const std::vector<Case> cases = {
        {"COM.VELTO.DICTATION://OPEN-NOTE/Ab_1-2//", "Ab_1-2"},
        {"com.velto.dictation://open-note/0f8e", "0f8e"},
        {"com.velto.dictation://open-note", std::nullopt},
        {"com.velto.dictation://open-note/", std::nullopt},
        {"com.velto.dictation://open-note/" + std::string(128, 'a'), std::string(128, 'a')},
        {"com.velto.dictation://open-note/" + std::string(129, 'a'), std::nullopt},
        {"com.velto.dictation://open-note/a.b", std::nullopt},
        {"com.velto.dictation://open-notes/ab", std::nullopt},
        {"other://open-note/ab", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(open_note_id(c.text), c.note) << c.text;

    EXPECT_TRUE(is_plain_id("a"));
    EXPECT_FALSE(is_plain_id(""));
    EXPECT_FALSE(is_plain_id("a b"));
    // One accented letter as two UTF-8 bytes: letters outside ASCII are refused.
    EXPECT_FALSE(is_plain_id("\xc3\xa9"));

    EXPECT_TRUE(is_https(boost::urls::parse_uri("https://example.com/model.bin").value()));
    EXPECT_FALSE(is_https(boost::urls::parse_uri("http://example.com/model.bin").value()));
}

}  // namespace
}  // namespace velto::core::desktop_signs
