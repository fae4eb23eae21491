#include "core/velto_move/proven_list.h"

#include <gtest/gtest.h>

namespace velto::core::velto_move {
namespace {

TEST(ProvenListTest, TheFileReadsItsGoodLinesAndWritesThemBackInOrder) {
    const std::string text =
        "owed zed 00112233aabb\r\n"
        "proven ann 00112233aabb 0123456789abcdef\n"
        "proven ann 00112233aabc 0123456789ABCDEF\n"   // upper-case fingerprint: dropped
        "proven ann  00112233aabd 0123456789abcdef\n"  // two spaces: dropped
        "proven a|b 00112233aabe 0123456789abcdef\n"   // not a person: dropped
        "owed ann 0011223\n"                           // not a recorder ID: dropped
        "comment\n"
        "proven bob 00112233aabb 1111111111111111";  // the last line without LF still reads
    const auto list = parse_proven_file(text);
    EXPECT_EQ(proven_file_text(list),
              "proven ann 00112233AABB 0123456789abcdef\n"
              "proven bob 00112233AABB 1111111111111111\n"
              "owed zed 00112233AABB\n");
    EXPECT_EQ(parse_proven_file(proven_file_text(list)), list);
    EXPECT_EQ(proven_file_text(ProvenList{}), "");
}

TEST(ProvenListTest, ForgettingAPersonDropsOnlyTheirEntriesOfThatKind) {
    auto list = parse_proven_file(
        "proven ann 00112233aabb 0123456789abcdef\nowed ann 00112233aabc\n"
        "proven annie 00112233aabb 0123456789abcdef\n");
    EXPECT_TRUE(proven_forget_person(list, "ann"));
    EXPECT_FALSE(proven_forget_person(list, "ann"));
    EXPECT_EQ(proven_file_text(list), "proven annie 00112233AABB 0123456789abcdef\nowed ann 00112233AABC\n");
    EXPECT_TRUE(owed_forget_person(list, "ann"));
    EXPECT_FALSE(owed_forget_person(list, "ANN"));
    EXPECT_EQ(proven_file_text(list), "proven annie 00112233AABB 0123456789abcdef\n");
}

TEST(ProvenListTest, ClientIdsBodiesAndPersonTags) {
    struct Case {
        const char* text;
        bool uuid_v4;
    };
    const Case cases[] = {
        {"0f8fad5b-d9cb-469f-a165-70867728950e", true},
        {"0F8FAD5B-D9CB-469F-A165-70867728950E", true},
        {"0f8fad5b-d9cb-569f-a165-70867728950e", false},
        {"0f8fad5b-d9cb-469f-a165-70867728950", false},
        {"0f8fad5bxd9cb-469f-a165-70867728950e", false},
        {"0f8fad5b-d9cb-469f-a165-70867728950g", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_uuid_v4(c.text), c.uuid_v4) << c.text;

    EXPECT_EQ(client_body("id\"x"), R"({"clientId":"id\"x"})");

    // The tag ignores ASCII case and refuses ids that could not name an item.
    const auto tag = person_tag("User-1");
    EXPECT_EQ(tag, "0f7cb0a6fe5494ca2edec485becd86d7");  // sha256("velto-person-v1|user-1"), first 16 bytes
    EXPECT_EQ(tag, person_tag("user-1"));
    EXPECT_NE(tag, person_tag("user-2"));
    for (const char* bad : {"", "a b", "a|b", "caf\xc3\xa9"}) EXPECT_EQ(person_tag(bad), std::nullopt) << bad;
}

}  // namespace
}  // namespace velto::core::velto_move
