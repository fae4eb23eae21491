/*
 * Reads a small text file of "proven" and "owed" lines into a ProvenList, changes the list through
 * lookups, removals and moves, and writes it back as text. A proven line holds a person, a
 * recorder ID and a fingerprint; an owed line has no fingerprint. The changing functions work on
 * the list in place and return whether they changed it, so a repeated call gives false. The last
 * test covers client ids and the JSON body built from one.
 */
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
    // Proven lines come before owed ones, so zed moves from first to last. Recorder IDs are
    // written in upper case, and CRLF becomes LF.
    EXPECT_EQ(proven_file_text(list),
              "proven ann 00112233AABB 0123456789abcdef\n"
              "proven bob 00112233AABB 1111111111111111\n"
              "owed zed 00112233AABB\n");
    // Text and list must survive a round trip, or each save would change the file.
    EXPECT_EQ(parse_proven_file(proven_file_text(list)), list);
    EXPECT_EQ(proven_file_text(ProvenList{}), "");
}

TEST(ProvenListTest, ForgettingAPersonDropsOnlyTheirEntriesOfThatKind) {
    auto list = parse_proven_file(
        "proven ann 00112233aabb 0123456789abcdef\nowed ann 00112233aabc\n"
        "proven annie 00112233aabb 0123456789abcdef\n");
    EXPECT_TRUE(proven_forget_person(list, "ann"));
    EXPECT_FALSE(proven_forget_person(list, "ann"));
    // The whole name has to match, so "annie" stays. The owed entry of ann stays too, as each kind
    // is forgotten by its own call.
    EXPECT_EQ(proven_file_text(list), "proven annie 00112233AABB 0123456789abcdef\nowed ann 00112233AABC\n");
    EXPECT_TRUE(owed_forget_person(list, "ann"));
    EXPECT_FALSE(owed_forget_person(list, "ANN"));
    EXPECT_EQ(proven_file_text(list), "proven annie 00112233AABB 0123456789abcdef\n");
}

TEST(ProvenListTest, LookupAndMovingAPairToOwed) {
    auto list = parse_proven_file("proven ann 00112233aabb 0123456789abcdef\n");
    EXPECT_EQ(proven_lookup(list, "ann", "00112233aabb"), "0123456789abcdef");
    // The recorder ID is matched in either case, the person is not.
    EXPECT_EQ(proven_lookup(list, "Ann", "00112233AABB"), std::nullopt);
    // The pair leaves the proven list, taking its fingerprint with it, and is added as owed. A
    // second call finds no proven pair and returns false.
    EXPECT_TRUE(proven_to_owed(list, "ann", "00112233aabb"));
    EXPECT_FALSE(proven_to_owed(list, "ann", "00112233AABB"));
    EXPECT_EQ(proven_file_text(list), "owed ann 00112233AABB\n");
    EXPECT_FALSE(proven_to_owed(list, "a b", "00112233AABB"));
    EXPECT_TRUE(owed_remove(list, "ann", "00112233aabb"));
    EXPECT_FALSE(owed_remove(list, "ann", "00112233aabb"));
    EXPECT_EQ(list, ProvenList{});
}

TEST(ProvenListTest, ClientIdsAndBodies) {
    struct Case {
        const char* text;
        bool uuid_v4;
    };
    // One good id, then one change at a time: upper case, version 5, a digit short, "x" for a
    // hyphen, "g" for a hex digit, and nothing at all.
    const Case cases[] = {
        {"0f8fad5b-d9cb-469f-a165-70867728950e", true},
        {"0F8FAD5B-D9CB-469F-A165-70867728950E", false},
        {"0f8fad5b-d9cb-569f-a165-70867728950e", false},
        {"0f8fad5b-d9cb-469f-a165-70867728950", false},
        {"0f8fad5bxd9cb-469f-a165-70867728950e", false},
        {"0f8fad5b-d9cb-469f-a165-70867728950g", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_uuid_v4(c.text), c.uuid_v4) << c.text;

    // The quote in the id comes out escaped, so the body stays valid JSON.
    EXPECT_EQ(client_body("id\"x"), R"({"clientId":"id\"x"})");
}

}  // namespace
}  // namespace velto::core::velto_move
