/*
 * Runs still-recording links through one table of accepted and refused forms, then checks the
 * making of hex ids. The id test first uses a scripted byte source, so that exact text and failure
 * can be checked, and then the default source, where only the shape and the difference between two
 * ids can be.
 */
#include "app/notify/deep_links.h"

#include <gtest/gtest.h>

namespace velto::app::notify {
namespace {

TEST(DeepLinks, StillRecordingGrammar) {
    const std::string p(kStillRecordingPrefix);
    using L = StillRecordingLink;
    struct Case {
        std::string link;
        std::optional<L> expected;
    };
    // An id has to be hex and comes back in lower case: 0A1b becomes 0a1b, while 12g4 gives
    // nothing. Slashes at the end are tolerated, but an empty segment before the id or a second
    // segment after it is not.
    const Case cases[] = {
        {p, L::Open()},
        {p + "/", L::Open()},
        {p + "///", L::Open()},
        {"COM.VELTO.DICTATION://STILL-RECORDING", L::Open()},
        {p + "/keep-going/0A1b", L::KeepGoing("0a1b")},
        {p + "/END/ff/", L::End("ff")},
        {p + "/Keep-Going/9", L::KeepGoing("9")},
        {p + "/end", std::nullopt},
        {p + "/end/", std::nullopt},
        {p + "/end/12g4", std::nullopt},
        {p + "/stop/12", std::nullopt},
        {p + "/end/12/34", std::nullopt},
        {p + "//12", std::nullopt},
        {p + "x", std::nullopt},
        {p + "x/end/12", std::nullopt},
        {"com.velto.dictation://offer-meeting/abc", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_still_recording(c.link), c.expected) << c.link;
}

class FixedRandom : public platform::RandomSource {
public:
    bool fail = false;
    int calls = 0;
    std::expected<void, std::string> fill(std::span<std::byte> out) override {
        ++calls;
        if (fail) return std::unexpected(std::string("no random source"));
        // Byte i is 0xA0 + i, so three bytes read a0a1a2, which shows both the byte order and two
        // digits per byte.
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = std::byte(0xA0 + i);
        return {};
    }
};

TEST(DeepLinks, RandomHexIds) {
    FixedRandom fixed;
    EXPECT_EQ(random_hex_id(3, fixed), "a0a1a2");
    EXPECT_EQ(random_hex_id(0, fixed), "");
    EXPECT_EQ(fixed.calls, 1);  // no random bytes asked for an empty id
    fixed.fail = true;
    // A source that fails gives no id at all, rather than a short or predictable one.
    EXPECT_EQ(random_hex_id(16, fixed), std::nullopt);

    const auto id = random_hex_id(16);
    ASSERT_TRUE(id);
    EXPECT_EQ(id->size(), 32u);
    EXPECT_EQ(id->find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(random_hex_id(16), id);
}

}  // namespace
}  // namespace velto::app::notify
