#include "core/recorder_keys/item_name.h"

#include <gtest/gtest.h>

namespace velto::core::recorder_keys {
namespace item_name_test {

using item_name::KeyItem;
using item_name::Kind;
using item_name::parse;

const std::string P = "0f7cb0a6fe5494ca2edec485becd86d7";  // person_tag("user-1")
const std::string Q = "1111111111111111aaaaaaaaaaaaaaaa";
const std::string R = "AABBCCDDEEFF";

std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

TEST(ItemName, PersonTagsAndRecorderIdsFromTheirTexts) {
    EXPECT_EQ(person_tag("User-1"), P);  // SHA-256 of "velto-person-v1|user-1", first 16 bytes
    EXPECT_EQ(person_tag("ABC"), person_tag("abc"));
    EXPECT_NE(person_tag("user-1"), person_tag("user-2"));
    for (const char* bad : {"", "a b", "a|b", "caf\xc3\xa9", "tab\there"})
        EXPECT_EQ(person_tag(bad), std::nullopt) << bad;

    EXPECT_EQ(mac12_of("  aa:bb:cc:dd:ee:ff \n"), "AABBCCDDEEFF");
    EXPECT_EQ(mac12_of("aa-bb-cc-dd-ee-ff"), "AABBCCDDEEFF");
    EXPECT_EQ(mac12_of("aabbccddee"), std::nullopt);
    EXPECT_EQ(mac12_of("aabbccddeeGf"), std::nullopt);
    EXPECT_EQ(mac12_of(std::nullopt), std::nullopt);
}

TEST(ItemName, ReadsEveryKindAndNormalisesItsParts) {
    struct Case {
        std::string name;
        std::optional<KeyItem> item;
    };
    const std::vector<Case> cases = {
        {"k2." + P + "." + R, KeyItem{Kind::Confirmed, P, R, "", ""}},
        {"K2." + upper(P) + ".aabbccddeeff", KeyItem{Kind::Confirmed, P, R, "", ""}},
        {"pending." + P + "." + R, KeyItem{Kind::Pending, P, R, "", ""}},
        {"conflict." + R, KeyItem{Kind::ConflictForEveryone, "", R, "", ""}},
        {"conflict." + P + "." + R, KeyItem{Kind::Conflict, P, R, "", ""}},
        {"conflict." + P + "." + R + ".x", std::nullopt},
        {"refused." + R + ".0a1b", KeyItem{Kind::RefusedForEveryone, "", R, "0a1b", ""}},
        {"refused." + P + "." + R + ".0A1B", KeyItem{Kind::Refused, P, R, "0a1b", ""}},
        {"refused." + P + "." + R + ".0a1", std::nullopt},
        {"refused." + P + "." + R + ".0a1b2", std::nullopt},
        {"refused." + P + "." + R + ".0a1g", std::nullopt},
        {"accepted." + P + "." + R + ".ffff", KeyItem{Kind::Accepted, P, R, "ffff", ""}},
        {"cleared." + P + "." + R + "." + Q, KeyItem{Kind::Cleared, P, R, Q, ""}},
        {"cleared." + P + "." + R + "." + P, KeyItem{Kind::Cleared, P, R, P, ""}},
        {"takeover." + P + "." + R + "." + Q, KeyItem{Kind::Takeover, P, R, Q, ""}},
        {"frozen." + P, KeyItem{Kind::Frozen, P, "", "", ""}},
        {"ab12", KeyItem{Kind::Old, "", "", "", "AB12"}},
        {std::string(64, 'a'), KeyItem{Kind::Old, "", "", "", std::string(64, 'A')}},
        {std::string(65, 'a'), std::nullopt},
        {"ab-12", std::nullopt},
        {"", std::nullopt},
        {"setup.install", std::nullopt},
        {"k2." + P + "." + R + ".extra", std::nullopt},
        {"k2." + P.substr(1) + "." + R, std::nullopt},
        {"k2." + P + "." + R + ".", std::nullopt},
        {".k2." + P + "." + R, std::nullopt},
        {"k2.." + R, std::nullopt},
        {"unknown." + P + "." + R, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse(c.name), c.item) << c.name;
}

TEST(ItemName, BuildersRefuseWhatWouldNotReadBack) {
    EXPECT_EQ(item_name::confirmed(P, R), "k2." + P + "." + R);
    EXPECT_EQ(item_name::pending(P, R), "pending." + P + "." + R);
    EXPECT_EQ(item_name::conflict_for_everyone(R), "conflict." + R);
    EXPECT_EQ(item_name::refused(P, R, "0a1b"), "refused." + P + "." + R + ".0a1b");
    EXPECT_EQ(item_name::refused_for_everyone(R, "0a1b"), "refused." + R + ".0a1b");
    EXPECT_EQ(item_name::takeover(P, R, Q), "takeover." + P + "." + R + "." + Q);
    EXPECT_EQ(item_name::confirmed(P, "aabbccddeeff"), std::nullopt);  // IDs from outside are tested, not mended
    EXPECT_EQ(item_name::refused(P, R, "0A1B"), std::nullopt);
    EXPECT_EQ(item_name::accepted(P, R, "0a1"), std::nullopt);
    EXPECT_EQ(item_name::cleared(P, R, P), std::nullopt);
    EXPECT_EQ(item_name::cleared(P, R, upper(Q)), std::nullopt);
    for (const auto& name :
         {*item_name::conflict(P, R), *item_name::accepted(P, R, "ffff"), *item_name::cleared(P, R, Q)})
        EXPECT_TRUE(parse(name)) << name;
}

TEST(ItemName, KeyItemPartsAreThoseOfAPersonAndARecorder) {
    using Parts = item_name::KeyItemParts;
    EXPECT_EQ(item_name::key_item_parts("k2." + P + "." + R), (Parts{P, R, std::nullopt, true}));
    EXPECT_EQ(item_name::key_item_parts("pending." + P + "." + R), (Parts{P, R, std::nullopt, true}));
    EXPECT_EQ(item_name::key_item_parts("conflict." + P + "." + R), (Parts{P, R, std::nullopt, false}));
    EXPECT_EQ(item_name::key_item_parts("refused." + P + "." + R + ".0a1b"), (Parts{P, R, "0a1b", false}));
    EXPECT_EQ(item_name::key_item_parts("takeover." + P + "." + R + "." + Q), (Parts{P, R, Q, false}));
    for (const auto& name :
         {"frozen." + P, std::string("ab12"), "conflict." + R, "refused." + R + ".0a1b", std::string("setup.install")})
        EXPECT_EQ(item_name::key_item_parts(name), std::nullopt) << name;
}

TEST(ItemName, MarksAroundOnePersonAndRecorder) {
    const std::string S = "2222222222222222bbbbbbbbbbbbbbbb";
    const std::vector<std::string> names = {
        "pending." + Q + "." + R,
        "PENDING." + upper(Q) + "." + R,
        "k2." + S + "." + R,
        "k2." + P + "." + R,
        "pending." + S + ".001122334455",
        "cleared." + P + "." + R + "." + S,
        "takeover." + P + "." + R + "." + Q,
        "takeover." + Q + "." + R + "." + P,
        "garbage",
    };
    const auto marks = item_name::recorder_marks(P, R, names);
    EXPECT_EQ(marks.pending_others, std::vector<std::string>{Q});
    EXPECT_EQ(marks.confirmed_others, std::vector<std::string>{S});
    EXPECT_EQ(marks.cleared, std::vector<std::string>{S});
    EXPECT_EQ(marks.taken_over, std::vector<std::string>{Q});
}

TEST(ItemName, FactoryNamesTheScanLists) {
    for (const char* name : {"VELTO_NVY_1A2B3C", "velto_x", "MIRT_abc", "QDX04_2718_99", "ZAV0", "zav9 recorder"})
        EXPECT_TRUE(is_factory_name(name)) << name;
    for (const char* name : {"ZAVX1", "Anna's velto", "ZAV", "VELTO", "my QDX04_2718_"})
        EXPECT_FALSE(is_factory_name(name)) << name;
}

TEST(ItemName, KeyFingerprintOfAKey) {
    EXPECT_EQ(key_fingerprint_hex(*owner_key::from_hex("000102030405060708090a0b0c0d0e0f")), "04263159fbf1b36e");
}

}  // namespace item_name_test
}  // namespace velto::core::recorder_keys
