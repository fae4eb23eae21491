#include "core/base/strict_json.h"

#include <gtest/gtest.h>

namespace velto::core::base::strict_json_test {
namespace {

struct Case {
    std::string text;
    JsonErrorCategory category;
    std::size_t line, column;
};

TEST(StrictJson, FailuresArePlacedAndCategorised) {
    const std::vector<Case> cases = {
        {"", JsonErrorCategory::Eof, 1, 0},
        {"  \n ", JsonErrorCategory::Eof, 2, 1},
        {R"({"a":1)", JsonErrorCategory::Eof, 1, 6},
        {R"({"a":1,"a":2})", JsonErrorCategory::Data, 1, 10},
        {"{\"a\":1}\n x", JsonErrorCategory::Syntax, 2, 2},
        {R"({"a":tru})", JsonErrorCategory::Syntax, 1, 9},
    };
    for (const auto& c : cases) {
        auto r = parse_strict(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().category, c.category) << c.text << ": " << r.error().message;
        EXPECT_EQ(r.error().line, c.line) << c.text;
        EXPECT_EQ(r.error().column, c.column) << c.text;
    }
}

TEST(StrictJson, NulCutTextsByteOrderMarkAndDepthAreRefusedInBothReaders) {
    using namespace std::string_literals;
    const std::vector<Case> cases = {
        // The parser's lexer takes NUL for the end of its input.
        {"123\0"s, JsonErrorCategory::Syntax, 1, 4},
        {"{\"a\":1}\0garbage{{{"s, JsonErrorCategory::Syntax, 1, 8},
        {"[1,\0 2]"s, JsonErrorCategory::Syntax, 1, 4},
        // Cut inside a string, a literal or a number: the text ended before the value did.
        {R"({"a":"abc)", JsonErrorCategory::Eof, 1, 9},
        {R"({"a":tru)", JsonErrorCategory::Eof, 1, 8},
        {"[-", JsonErrorCategory::Eof, 1, 2},
        {"[1.", JsonErrorCategory::Eof, 1, 3},
        {"\xEF\xBB\xBF{}", JsonErrorCategory::Syntax, 1, 1},
        {std::string(200, '[') + std::string(200, ']'), JsonErrorCategory::Syntax, 1, kJsonDepthLimit + 1},
    };
    for (const auto& c : cases) {
        auto strict = parse_strict(c.text);
        auto located = parse_located(c.text);
        for (const auto& error : {strict ? JsonError{} : strict.error(), located ? JsonError{} : located.error()}) {
            ASSERT_FALSE(strict && located) << c.text;
            EXPECT_EQ(error.category, c.category) << c.text << ": " << error.message;
            EXPECT_EQ(error.line, c.line) << c.text;
            EXPECT_EQ(error.column, c.column) << c.text;
        }
    }
    // Exactly at the limit still reads.
    const auto deepest = std::string(kJsonDepthLimit, '[') + std::string(kJsonDepthLimit, ']');
    EXPECT_TRUE(parse_strict(deepest));
    EXPECT_TRUE(parse_located(deepest));
    // The library's own prefixes are not part of the message.
    auto overflow = parse_strict("[1e999]");
    ASSERT_FALSE(overflow);
    EXPECT_EQ(overflow.error().message, "number overflow parsing '1e999'");
}

TEST(StrictJson, KeepsOrderAndIntegerKinds) {
    auto r = parse_strict(R"( {"z":1,"a":[1.0,2,-3],"s":"\u00e9"} )");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->begin().key(), "z");
    EXPECT_TRUE((*r)["a"][0].is_number_float());
    EXPECT_TRUE((*r)["a"][1].is_number_unsigned());
    EXPECT_TRUE((*r)["a"][2].is_number_integer());
    EXPECT_EQ((*r)["s"], "\xc3\xa9");
}

TEST(StrictJson, DuplicatesMayBeAllowedAndKeepTheLast) {
    auto r = parse_strict(R"({"a":1,"a":2})", {.reject_duplicate_keys = false});
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)["a"], 2);
    EXPECT_EQ(r->size(), 1u);
}

TEST(StrictJson, DuplicateCheckSeesThePathOfTheRepeatingObject) {
    std::vector<std::string> seen;
    StrictJsonOptions options;
    options.allow_duplicate_key = [&](std::span<const JsonPathStep> where, const std::string& key) {
        std::string path;
        for (const auto& step : where) path += step.is_index ? "[" + std::to_string(step.index) + "]" : "." + step.key;
        seen.push_back(path + ":" + key);
        return key == "free";
    };
    auto ok = parse_strict(R"({"x":[0,{"free":1,"free":2}],"free":3,"free":4})", options);
    ASSERT_TRUE(ok);
    EXPECT_EQ((*ok)["x"][1]["free"], 2);
    EXPECT_EQ((*ok)["free"], 4);
    EXPECT_EQ(seen, (std::vector<std::string>{".x[1]:free", ":free"}));

    auto refused = parse_strict(R"({"x":{"y":{"kept":1,"kept":2}}})", options);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().category, JsonErrorCategory::Data);
    EXPECT_EQ(seen.back(), ".x.y:kept");
}

// A large object's names are judged when it settles, not at each name: a repetition is still
// refused at the name that repeats, whether it comes within the first members, across the object's
// doublings or at its end, and before any later failure of the text, also when an object inside it
// fails first or the text stops.
TEST(StrictJson, ARepetitionInALargeObjectIsPlacedAtTheNameThatRepeats) {
    // An object of `members` members named m0, m1, ..., whose member `repeat_at` is named as the
    // member `repeated`, then `tail`; and where that repeating name ends.
    const auto object = [](int members, int repeat_at, int repeated, const std::string& tail) {
        std::string text = "{";
        std::size_t end = 0;
        for (int i = 0; i < members; ++i) {
            if (i > 0) text += ',';
            text += "\"m" + std::to_string(i == repeat_at ? repeated : i) + "\"";
            if (i == repeat_at) end = text.size();
            text += ":" + std::to_string(i);
        }
        return std::pair{text + tail, end};
    };
    struct Repeat {
        int members, repeat_at, repeated;
        std::string tail;
    };
    for (const auto& c : std::vector<Repeat>{{9, 5, 2, "}"},
                                             {5'000, 4'500, 17, "}"},
                                             {20'000, 19'999, 9'000, "}"},
                                             {20'000, 9'000, 8'999, R"(,"inner":{"a":1,"a":2}})"},
                                             {6'000, 5'000, 4'000, ",x}"},
                                             {6'000, 5'000, 4'000, ","}}) {
        const auto [text, column] = object(c.members, c.repeat_at, c.repeated, c.tail);
        auto r = parse_strict(text);
        ASSERT_FALSE(r) << c.members << " " << c.repeat_at;
        EXPECT_EQ(r.error().category, JsonErrorCategory::Data) << r.error().display();
        EXPECT_EQ(r.error().message, "duplicate field `m" + std::to_string(c.repeated) + "`");
        EXPECT_EQ(r.error().column, column) << c.members << " " << c.repeat_at;
    }
    // The same texts with repetitions let through read as the library reads them.
    const auto [text, column] = object(20'000, 19'999, 9'000, R"(,"inner":{"a":1,"a":2},"m3":"last"})");
    auto kept = parse_strict(text, {.reject_duplicate_keys = false});
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->dump(), nlohmann::ordered_json::parse(text).dump());
}

// A text that fails right after a name that repeats an earlier one, before that name has its value:
// the open objects are settled to place the failure, and the name without a member is no member to
// judge. A large object then fails as a small one does, whether repetitions are refused or let through.
TEST(StrictJson, ATextThatStopsAfterARepeatedNameFailsAsASmallOneDoes) {
    const auto object = [](int members, const std::string& tail) {
        std::string text = "{";
        for (int i = 0; i < members; ++i) text += "\"m" + std::to_string(i) + "\":" + std::to_string(i) + ",";
        return text + "\"m1\"" + tail;
    };
    const std::string too_deep = ":" + std::string(kJsonDepthLimit + 1, '[');
    for (const std::string& tail : {std::string(), std::string(":"), std::string(":x"), std::string(": {\"a\""),
                                    std::string(":\"\\u12"), too_deep}) {
        for (const bool refuse : {true, false}) {
            const StrictJsonOptions options{.reject_duplicate_keys = refuse};
            const auto small = parse_strict(object(3, tail), options);
            ASSERT_FALSE(small) << tail;
            for (const int members : {9, 16, 300, 5'000}) {
                const std::string text = object(members, tail);
                const auto r = parse_strict(text, options);
                ASSERT_FALSE(r) << members << tail;
                EXPECT_EQ(r.error().category, small.error().category) << members << tail << r.error().display();
                EXPECT_EQ(r.error().message, small.error().message) << members << tail;
                EXPECT_EQ(text.size() - r.error().column, object(3, tail).size() - small.error().column)
                    << members << tail;
            }
        }
    }
}

}  // namespace
}  // namespace velto::core::base::strict_json_test
