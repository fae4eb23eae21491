#include "core/base/utf8.h"

#include <gtest/gtest.h>

namespace velto::core::base::utf8_test {
namespace {

TEST(ShownText, InvisibleCharactersGoJoinersThatScriptsNeedStay) {
    const std::pair<std::string, std::string> cases[] = {
        // Invisible wherever they stand: zero-width space, word joiner, byte order mark, soft hyphen,
        // tag characters, the Hangul filler, the interlinear annotation marks.
        {"a\u200Bb\u2060c\uFEFFd\u00ADe", "abcde"},
        {"Plan\U000E0020\U000E0069\U000E0067\U000E007F B", "Plan B"},
        {"\u3164\uFFF9x\uFFFB", "x"},
        {"\u200B\u2060\uFEFF\u00AD\u200D\u200C\uFE0F", ""},
        // Joiners that join nothing in Latin text, or stand at an end, go.
        {"Auf\u200Clage\u200D", "Auflage"},
        {"\u200Dnotes", "notes"},
        // Persian and Arabic: the non-joiner between letters that would join, the joiner beside one.
        {"\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645", "\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645"},
        {"\u0628\u064E\u200C\u062A", "\u0628\u064E\u200C\u062A"},  // a mark between is looked through
        {"\u0627\u200C\u0628", "\u0627\u0628"},                    // alef joins nothing on its left
        {"\u0647\u200D", "\u0647"},
        {"\u200D\u0647\u200D x", "\u0647\u200D x"},
        // Indic scripts: a joiner or non-joiner after a virama.
        {"\u0915\u094D\u200D\u0937", "\u0915\u094D\u200D\u0937"},
        {"\u0CB0\u0CCD\u200C\u0C95", "\u0CB0\u0CCD\u200C\u0C95"},
        {"\u0915\u200D\u0937", "\u0915\u0937"},
        // Emoji: sequences joined by the joiner, the presentation selector after a character, flags
        // of regions written with tags.
        {"\U0001F468\u200D\U0001F469\u200D\U0001F467", "\U0001F468\u200D\U0001F469\u200D\U0001F467"},
        {"\U0001F469\U0001F3FD\u200D\U0001F4BB", "\U0001F469\U0001F3FD\u200D\U0001F4BB"},
        {"\U0001F3F3\uFE0F\u200D\U0001F308", "\U0001F3F3\uFE0F\u200D\U0001F308"},
        {"\U0001F3F4\U000E0067\U000E0062\U000E0065\U000E006E\U000E0067\U000E007F",
         "\U0001F3F4\U000E0067\U000E0062\U000E0065\U000E006E\U000E0067\U000E007F"},
        {"\U0001F3F4\U000E0067\U000E0062 x", "\U0001F3F4 x"},  // no cancel tag: no flag
        {"x\u200D\U0001F308", "x\U0001F308"},
        {"\uFE0Fa \uFE0F\u2764\uFE0F", "a \u2764\uFE0F"},
        // What was cleaned before stays cleaned, and bytes that are not UTF-8 stay as they are.
        {"a\tb\r\nc\u2028d\u202Ee\u2066f\x7f\xC2\x85g", "a b  c defg"},
        {"\u0601\u0661", "\u0601\u0661"},  // a sign written before a number shows
        {"a\xff\xfe", "a\xff\xfe"},
    };
    for (const auto& [text, shown] : cases) EXPECT_EQ(without_controls(text), shown) << text;
}

}  // namespace
}  // namespace velto::core::base::utf8_test
