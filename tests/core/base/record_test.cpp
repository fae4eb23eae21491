/*
 * Reads JSON into plain structs through the table each struct returns from fields(), and compares
 * the resulting values, written text or error wording exactly. The structs at the top differ in
 * what their tables ask for: an enum spelled as words, a nested record, a member that is read but
 * not written, a map for unknown names, and a record that phrases its own errors. The tests take
 * these through a round trip, then through failures that either end the read or leave a default,
 * and last check two ways of reading an array against each other.
 */
#include "core/base/record.h"

#include <gtest/gtest.h>

#include "core/base/record_elements.h"
#include "core/base/record_write.h"

namespace velto::core::base {
namespace {

enum class Colour { Red, Green };

}  // namespace

template <>
struct JsonWords<Colour> {
    // The one table serves both directions: "red" reads as Colour::Red and is written back as
    // "red", and the refusal message lists the words in this order.
    static constexpr std::pair<std::string_view, Colour> kWords[] = {{"red", Colour::Red}, {"green", Colour::Green}};
};

namespace {

struct Part {
    // Not zero, so a default that was kept shows up: the first test finds "size":7 in text written
    // from input with no part.
    std::uint32_t size = 7;
    bool operator==(const Part&) const = default;
    static constexpr auto fields() { return std::tuple{with_default("size", &Part::size)}; }
};

// Keeps what it does not know, and reads a member it never writes.
struct Open {
    std::string name = "n";
    Colour colour = Colour::Green;
    std::vector<std::string> seen;
    Part part;
    std::map<std::string, nlohmann::ordered_json> extra;
    static constexpr auto fields() {
        return std::tuple{with_default("name", &Open::name), with_default("colour", &Open::colour),
                          never_written(with_default("seen", &Open::seen)), with_default("part", &Open::part)};
    }
    // The map sorts its names, so "a" is written before "z" although the text gave "z" first.
    // Inside a kept value, ordered_json holds the order read, so "b" stays ahead of "a".
    static constexpr auto unknown_members() { return &Open::extra; }
};

// Words its own failures.
struct Worded {
    bool on = false;
    std::optional<std::string> label;
    static constexpr auto fields() {
        return std::tuple{with_default("on", &Worded::on), optional("label", &Worded::label)};
    }
    template <class M>
    static std::string member_error(const Field<Worded, M>& field, const LocatedJson& value) {
        return fmt::format("`{}` cannot be {}", field.name, describe(value));
    }
};

TEST(Record, KeepsUnknownMembersAndWritesThemAfterItsOwn) {
    auto read = from_text<Open>(R"({"z": {"b": 1, "a": [null]}, "seen": ["x"], "colour": "red", "a": 1, "a": 2})");
    ASSERT_TRUE(read) << read.error().display();
    EXPECT_EQ(read->colour, Colour::Red);
    EXPECT_EQ(read->seen, std::vector<std::string>{"x"});
    ASSERT_EQ(read->extra.size(), 2u);
    EXPECT_EQ(read->extra.at("a"), 2);  // a repeated unknown name keeps its later value
    // The record's own "name":"n" must win, or the written object would hold the name twice.
    read->extra["name"] = "never written: the record lists this name";
    EXPECT_EQ(to_json_text(*read), R"({"name":"n","colour":"red","part":{"size":7},"a":2,"z":{"b":1,"a":[null]}})");
    // A value outside the word table is written as null.
    read->colour = static_cast<Colour>(9);
    EXPECT_EQ(write_value(*read)["colour"], nullptr);
}

TEST(Record, WordsAndTheirRefusals) {
    struct Case {
        const char* text;
        const char* error;  // empty: read as green
    };
    // The column is that of the refused value's last character: in the second text "Green" spans
    // columns 12 to 18, quotes included, so the error says 18.
    const Case cases[] = {
        {R"({"colour": "green"})", ""},
        {R"({"colour": "Green"})", "unknown variant `Green`, expected one of `red`, `green` at line 1 column 18"},
        {R"({"colour": 1})", "expected one of `red`, `green`, got 1 at line 1 column 12"},
        {R"({"colour": null})", "invalid type: null, expected a value for `colour` at line 1 column 15"},
    };
    for (const auto& c : cases) {
        auto read = from_text<Open>(c.text);
        if (*c.error == '\0') {
            ASSERT_TRUE(read) << c.text;
            EXPECT_EQ(read->colour, Colour::Green);
        } else {
            ASSERT_FALSE(read) << c.text;
            EXPECT_EQ(read.error().display(), c.error);
        }
    }
}

TEST(Record, ABadMemberFailsInTheRecordsWordsOrKeepsItsDefault) {
    // Three members are bad here: name is a number, size is negative for an unsigned member, and
    // seen mixes a string with a number.
    const auto value = nlohmann::ordered_json::parse(
        R"({"name": 5, "colour": "red", "part": {"size": -1}, "seen": ["a", 2], "more": true})");
    auto strict = from_json<Open>(value);
    ASSERT_FALSE(strict);
    EXPECT_EQ(strict.error().message, "invalid type: integer `5`, expected a string");
    auto kept = from_json<Open>(value, BadMember::KeepsDefault);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->name, "n");
    EXPECT_EQ(kept->colour, Colour::Red);
    EXPECT_EQ(kept->part, Part{});  // nested records keep their defaults member by member
    // One bad element costs the whole member: the good "a" before the 2 is not kept either.
    EXPECT_TRUE(kept->seen.empty());
    EXPECT_EQ(kept->extra.at("more"), true);

    auto worded = from_text<Worded>(R"({"label": "x", "on": "yes"})");
    ASSERT_FALSE(worded);
    EXPECT_EQ(worded.error().display(), "`on` cannot be string \"yes\" at line 1 column 26");
    worded = from_text<Worded>(R"({"label": 1})");
    ASSERT_FALSE(worded);
    EXPECT_EQ(worded.error().message, "`label` cannot be integer `1`");
}

// Reading an array element by element gives what reading its whole tree gives: the same values, and
// the same error at the same place, also when an element fails before the text does.
TEST(Record, AnArrayReadElementByElementReadsAsItsWholeTree) {
    // The last text needs its length of 14 spelled out, since a string_view made from the pointer
    // alone would end at the NUL and lose the closing bracket.
    const std::string_view texts[] = {
        R"([])",
        R"([{"size": 1}, {}, {"size": 3}])",
        R"( [ {"size": 1} ,
              {"size": 2} ] )",
        R"([{"size": 1}, {"size": "two"}, {"size": 3}])",
        R"([{"size": 1}, {"size": -2}, {"size": 3])",
        R"([{"size": 1}, {"size": "two"}, {"size": 3}] x)",
        R"([{"size": 1}, 7])",
        R"([[{"size": 1}]])",
        R"({"size": 1})",
        R"(null)",
        R"([{"size": 1}, {"size": 2})",
        std::string_view("[{\"size\": 1}\0]", 14),
    };
    for (const auto text : texts) {
        SCOPED_TRACE(text);
        const auto whole = from_text<std::vector<Part>>(text);
        const auto each = vector_from_text<Part>(text);
        // Asserted, not expected, because the branches below take the value or the error of both
        // results on the strength of whole alone.
        ASSERT_EQ(each.has_value(), whole.has_value());
        if (whole) {
            EXPECT_EQ(*each, *whole);
        } else {
            EXPECT_EQ(each.error().display(), whole.error().display());
            EXPECT_EQ(each.error().category, whole.error().category);
        }
    }
}

}  // namespace
}  // namespace velto::core::base
