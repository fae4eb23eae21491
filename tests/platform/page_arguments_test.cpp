#include "platform/page_arguments.h"

#include <gtest/gtest.h>

namespace velto::platform {
namespace {

TEST(PageArguments, OneNestingLimitBeforeAnyoneReadsThem) {
    auto arrays = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_TRUE(read_page_arguments(arrays(kJsonDepthLimit)));
    EXPECT_TRUE(read_page_arguments(R"({"a":)" + arrays(kJsonDepthLimit - 1) + "}"));
    for (const auto& deep : {arrays(kJsonDepthLimit + 1), std::string(30'000, '['), R"({"a":)" + arrays(30'000) + "}",
                             std::string(200, '[') + "}"})
        EXPECT_EQ(read_page_arguments(deep).error(), "the arguments nest deeper than 128 levels");
    EXPECT_EQ(read_page_arguments("{\"a\":").error(), "the arguments are not JSON");
    EXPECT_EQ(read_page_arguments(R"({"phase":"hidden"})")->at("phase"), "hidden");
}

}  // namespace
}  // namespace velto::platform
