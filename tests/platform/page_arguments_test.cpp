/*
 * Checks the limits read_page_arguments sets on size, nesting and syntax, each with its own error
 * text, and then that a very large object is read quickly and correctly.
 */
#include "platform/page_arguments.h"

#include <gtest/gtest.h>

#include <chrono>

namespace velto::platform {
namespace {

TEST(PageArguments, OneNestingLimitBeforeAnyoneReadsThem) {
    // Builds balanced arrays: a depth of 3 gives "[[[]]]".
    auto arrays = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_TRUE(read_page_arguments(arrays(kJsonDepthLimit)));
    // The object counts as a level too: 1 around 127 arrays makes exactly 128.
    EXPECT_TRUE(read_page_arguments(R"({"a":)" + arrays(kJsonDepthLimit - 1) + "}"));
    // The last text is also malformed, yet the depth error is the one expected, so nesting has to
    // be noticed before the wrong bracket is reached.
    for (const auto& deep : {arrays(kJsonDepthLimit + 1), std::string(30'000, '['), R"({"a":)" + arrays(30'000) + "}",
                             std::string(200, '[') + "}"})
        EXPECT_EQ(read_page_arguments(deep).error(), "the arguments nest deeper than 128 levels");
    EXPECT_EQ(read_page_arguments("{\"a\":").error(), "the arguments are not JSON");
    EXPECT_EQ(read_page_arguments(R"({"phase":"hidden"})")->at("phase"), "hidden");
    EXPECT_EQ(read_page_arguments(std::string(kPageMessageByteLimit + 1, ' ')).error(),
              "the arguments are larger than 67108864 bytes");
}

// Many members read in time in proportion to their number: 200,000 keys once took minutes.
TEST(PageArguments, ManyMembersReadInOrderWithTheLastOfARepeatedName) {
    std::string text = "{";
    for (int i = 0; i < 200'000; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    // A repeated name replaces the value and adds no member, so the size stays 200,000.
    text += R"("k7":"again"})";
    const auto start = std::chrono::steady_clock::now();
    const auto args = read_page_arguments(text);
    // A quadratic reader takes half a minute here; the linear one a fraction of a second.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    ASSERT_TRUE(args);
    EXPECT_EQ(args->size(), 200'000u);
    EXPECT_EQ(args->begin().key(), "k0");
    EXPECT_EQ(args->at("k7"), "again");
    EXPECT_EQ(args->at("k199999"), 199'999);
}

}  // namespace
}  // namespace velto::platform
