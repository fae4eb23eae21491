/*
 * Checks ASCII-only lower-casing, case-blind comparison and trimming, in which letters outside
 * ASCII are left as they are.
 */
#include "core/base/ascii.h"

#include <gtest/gtest.h>

namespace velto::core::base {
namespace {

TEST(Ascii, LowerCasesOnlyAsciiLetters) {
    EXPECT_EQ(ascii_lower("Content-TYPE: Ä1z"), "content-type: Ä1z");
    EXPECT_TRUE(equals_ignore_ascii_case("HTTPS", "https"));
    EXPECT_FALSE(equals_ignore_ascii_case("https", "http"));
    EXPECT_FALSE(equals_ignore_ascii_case("Ä", "ä"));
}

TEST(Ascii, TrimsTheGivenBlanksAtBothEnds) {
    EXPECT_EQ(trim_ascii(" \t\v\fvalue \r\n"), "value");
    // The caller's set replaces the default one: form feed is not in it, so it stays.
    EXPECT_EQ(trim_ascii("\fvalue\f", " \t\r\n"), "\fvalue\f");
    EXPECT_EQ(trim_ascii(" \t "), "");
    EXPECT_EQ(trim_ascii("a b"), "a b");
}

}  // namespace
}  // namespace velto::core::base
