#include "platform/display_affinity.h"

#include <gtest/gtest.h>

namespace velto::platform {
namespace {

TEST(DisplayAffinity, BuildNumbersAreReadStrictly) {
    const struct {
        std::string_view text;
        std::optional<std::uint32_t> number;
    } cases[] = {
        {"19045", 19045u},           {"  19045 ", 19045u},         {"+19041", 19041u},
        {"4294967295", 4294967295u}, {"4294967296", std::nullopt}, {"19045a", std::nullopt},
        {"", std::nullopt},          {"+", std::nullopt},          {"-1", std::nullopt},
        {"19 045", std::nullopt},    {"++1", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_build_number(c.text), c.number) << c.text;
}

}  // namespace
}  // namespace velto::platform
