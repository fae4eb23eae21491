#include "core/base/strict_json.h"

#include <gtest/gtest.h>

namespace velto::core::base {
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

}  // namespace
}  // namespace velto::core::base
