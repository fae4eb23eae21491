#include "platform/json_limits.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/json_object.h"

namespace velto::platform {
namespace {

std::string arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }
std::string objects(std::size_t depth) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += R"({"a":)";
    return text + "1" + std::string(depth, '}');
}

TEST(JsonLimits, NestingIsCountedOnTheRawTextWithStringsSkipped) {
    const std::pair<std::string, bool> cases[] = {
        {arrays(kJsonDepthLimit), true},
        {arrays(kJsonDepthLimit + 1), false},
        {objects(kJsonDepthLimit), true},
        {objects(kJsonDepthLimit + 1), false},
        {std::string(100'000, '['), false},
        {"[" + arrays(kJsonDepthLimit) + "," + arrays(kJsonDepthLimit - 1) + "]", false},
        {"[" + arrays(kJsonDepthLimit - 1) + "," + arrays(kJsonDepthLimit - 1) + "]", true},
        // Brackets inside strings, escaped quotes and backslashes included, do not count.
        {"[\"" + std::string(1000, '[') + "\"]", true},
        {R"(["\"[[[[", "\\"])" + arrays(kJsonDepthLimit - 1) + "", true},
        {R"(["\\")" + std::string(kJsonDepthLimit + 1, '[') + "\"]", false},
        {"", true},
        {"]]]][", true},
    };
    for (const auto& [text, within] : cases) {
        EXPECT_EQ(json_nesting_within(text), within) << text.substr(0, 60);
        // The same text as the UTF-16 a webview hands over.
        const std::wstring wide(text.begin(), text.end());
        EXPECT_EQ(json_nesting_within(std::wstring_view(wide)), within) << text.substr(0, 60);
    }
    EXPECT_TRUE(json_nesting_within(arrays(3), 3));
    EXPECT_FALSE(json_nesting_within(arrays(4), 3));
}

TEST(JsonLimits, APageMessageIsHeldToItsSizeThenItsNesting) {
    EXPECT_TRUE(page_message_within_limits(R"({"phase":"hidden"})"));
    EXPECT_FALSE(page_message_within_limits(std::string(100'000, '[')));
    std::string big = "\"" + std::string(kPageMessageByteLimit - 2, 'x') + "\"";
    EXPECT_TRUE(page_message_within_limits(big));
    big.insert(1, "x");
    EXPECT_FALSE(page_message_within_limits(big));
}

// The linear reader gives nothing deeper than the limit either, whatever a caller checked first.
TEST(JsonLimits, TheLinearReaderStopsAtTheLimit) {
    EXPECT_FALSE(parse_json(arrays(kJsonDepthLimit)).is_discarded());
    EXPECT_TRUE(parse_json(arrays(kJsonDepthLimit + 1)).is_discarded());
    EXPECT_TRUE(parse_json(objects(100'000)).is_discarded());
}

}  // namespace
}  // namespace velto::platform
