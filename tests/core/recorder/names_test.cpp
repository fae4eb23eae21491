/*
 * Checks how a recorder's name and id become a shown name, a colour, a colour code and a tail that
 * is compared with the id. The shown name and colour are tested together from one table, since
 * both take the same name and id. The calls share no state, so rows and lines can be added in any
 * order.
 */
#include "core/recorder/names.h"

#include <gtest/gtest.h>

namespace velto::core::recorder {
namespace {

TEST(RecorderNames, DisplayNamesAndColours) {
    // Near misses stand beside the names they resemble: MRT is shown as it is while MRT4 becomes
    // the plain name, and a code that is not known, RED, gives the plain name without a colour.
    const struct {
        std::optional<std::string> name;
        std::string id;
        std::string shown;
        RecorderColour colour;
    } cases[] = {
        {std::nullopt, "11:22:33:D5:BD:C7", "Frostgrat velto", RecorderColour::Silver},
        {"VELTO_SLV_1A2B3C4D", "112233445566", "Frostgrat velto", RecorderColour::Silver},
        {"VELTO_NVY_1A2B3C", "112233445566", "Tiefholm velto", RecorderColour::Navy},
        {"MIRT_LBL_00", "112233445566", "Glasmere velto", RecorderColour::LightBlue},
        {"Anna's velto recorder", "112233445566", "velto", RecorderColour::None},
        {"Anna's MIRT", "112233445566", "velto", RecorderColour::None},
        {"'s velto", "112233445566", "'s velto", RecorderColour::None},
        {"MRT", "112233445566", "MRT", RecorderColour::None},
        {"MRT4", "112233445566", "velto", RecorderColour::None},
        {"QRX07_4410_", "112233445566", "QRX07_4410_", RecorderColour::None},
        {"QRX07_4410_ab_12", "112233445566", "velto", RecorderColour::None},
        {"QRX07_4410_xyz", "112233445566", "QRX07_4410_xyz", RecorderColour::None},
        {"aa:bb:cc:dd:ee:ff", "AABBCCDDEEFF", "velto", RecorderColour::None},
        {"VELTO_RED_1A2B3C", "112233445566", "velto", RecorderColour::None},
        {"  Kitchen  ", "112233445566", "Kitchen", RecorderColour::None},
        {"   ", "112233445566", "velto", RecorderColour::None},
        {"Desk 4d49E1", "112233445566", "Desk 4d49E1", RecorderColour::Navy},  // the listed table by name
        {"Zoë", "", "Zoë", RecorderColour::None},
    };
    for (const auto& c : cases) {
        // An absent name stays absent instead of becoming empty text; the view points into the
        // row, which outlives the calls.
        const auto name = c.name ? std::optional<std::string_view>(*c.name) : std::nullopt;
        EXPECT_EQ(display_name(name, c.id), c.shown) << c.name.value_or("(none)");
        EXPECT_EQ(colour(name, c.id), c.colour) << c.name.value_or("(none)");
    }
    // Having no colour still gives a usable word.
    EXPECT_EQ(colour_word(RecorderColour::None), "lightblue");
    EXPECT_EQ(colour_word(RecorderColour::Navy), "navy");
}

TEST(RecorderNames, ColourCodesAndIdTails) {
    // The code is read in either case and returned in capitals, but the prefix must be in capitals
    // and nothing may follow the tail.
    EXPECT_EQ(colour_code("VELTO_nvy_1a2b3c"), "NVY");
    EXPECT_EQ(colour_code("VELTO_nvy_1a2b3c_x"), std::nullopt);
    EXPECT_EQ(colour_code("velto_nvy_1a2b3c"), std::nullopt);
    EXPECT_EQ(colour_code("MIRT_N1_1a"), std::nullopt);
    EXPECT_EQ(colour_code("MIRT_NVY_"), std::nullopt);

    EXPECT_EQ(id_tail("VELTO_NVY_1a2b3c4d"), "1A2B3C4D");
    // Seven digits are refused where the eight above are taken.
    EXPECT_EQ(id_tail("VELTO_NVY_1a2b3c4"), std::nullopt);
    EXPECT_EQ(id_tail("VELTO_NVY_"), std::nullopt);
    EXPECT_EQ(id_tail("AABBCCDDEEFF"), "AABBCCDDEEFF");

    // These eight digits do end the id, yet they are too few to compare; the ten digits below are
    // enough.
    EXPECT_EQ(tail_matches_id("VELTO_NVY_ccddeeff", "AABBCCDDEEFF", false), TailMatch::NoTail);
    EXPECT_EQ(tail_matches_id("VELTO_NVY_bbccddeeff", "aabbccddeeff", false), TailMatch::Match);
    // The same match as above; only the last argument differs, and it turns the result into
    // MatchNotPublic.
    EXPECT_EQ(tail_matches_id("VELTO_NVY_bbccddeeff", "AABBCCDDEEFF", true), TailMatch::MatchNotPublic);
    EXPECT_EQ(tail_matches_id("VELTO_NVY_bbccddee00", "AABBCCDDEEFF", false), TailMatch::Mismatch);
    EXPECT_EQ(tail_matches_id("Kitchen", "AABBCCDDEEFF", false), TailMatch::NoTail);
}

}  // namespace
}  // namespace velto::core::recorder
