/*
 * Checks how a search hit's text is shown: clean_preview strips markup and joins lines with single
 * spaces, and preview cuts a window of at most 160 characters from the cleaned text around the
 * first match. An ellipsis marks each side where text was left out and is not counted in the 160.
 */
#include "core/local_search/preview.h"

#include <gtest/gtest.h>

#include <thread>

namespace velto::core::local_search {
namespace {

TEST(CleanPreview, MarkupAndMarkersLeavePlainWords) {
    // Markers count only at a line start and, for headings and numbers, with a space after them:
    // "#tag" and "3.5" stay. A lone carriage return starts no new line here, so the dash after it
    // survives. Double asterisks are removed as pairs, which leaves "*bold*" from three on each
    // side.
    const std::pair<const char*, const char*> cases[] = {
        {"## Plan\n- item\n> 1) step\n\u2022\tlast", "Plan item step last"},
        {"####### seven\n#tag word", "####### seven #tag word"},
        {">word", "word"},
        {"12. twelve\n3.5 stays\n\u0663) arabic", "twelve 3.5 stays arabic"},
        {"a\r- dash stays", "a - dash stays"},
        {"[text](http://x) ![alt](pic.png) [not] (a link)", "text alt [not] (a link)"},
        {"before [[Note:abc]] mid [REC:12] after", "before mid after"},
        {"[rec:1](http://x)", "rec:1"},
        {"***bold*** ____ a|b `code` __u__", "*bold* a b code u"},
        {" \n ** ` | ", ""},
        {"", ""},
    };
    for (const auto& [text, clean] : cases) EXPECT_EQ(clean_preview(text), clean) << text;
}

TEST(Preview, WindowAroundTheFirstMatch) {
    EXPECT_EQ(preview(std::string(120, 'x'), {"y"}), std::string(120, 'x'));
    EXPECT_EQ(preview("", {"y"}), "");

    std::string solid(300, 'a');
    solid[10] = 'b';
    // The match at 10 lies near the start, so the window begins at 0. Without spaces, the cut
    // falls exactly at 160.
    EXPECT_EQ(preview(solid, {"b"}), solid.substr(0, 160) + "\u2026");
    solid[10] = 'a';
    solid[200] = 'b';
    // The window starts 53 characters before the match, 200 - 53 = 147. The 153 characters left
    // fit, so there is no ellipsis at the end.
    EXPECT_EQ(preview(solid, {"b"}), "\u2026" + solid.substr(147));

    // Words of four letters and a space: a word starts at every fifth character.
    std::string words;
    for (int i = 0; i < 200; ++i) words += (i == 80 ? "GOAL" : "word") + std::string(" ");
    const std::string got = preview(words, {"zzz", "goal"});
    EXPECT_TRUE(got.starts_with("\u2026word"));
    EXPECT_TRUE(got.ends_with("word\u2026"));
    EXPECT_NE(got.find("GOAL"), std::string::npos);
    // Starts at most 53 characters before the match (at 400), at a word start; 160 at most.
    EXPECT_EQ(got, "\u2026" + words.substr(350, 159) + "\u2026");

    const std::string early = "a GOAL " + words;
    // A cut at 160 would split the word that starts at 157, so the window ends after the word
    // before it, at 156.
    EXPECT_EQ(preview(early, {"goal"}), early.substr(0, 156) + "\u2026");

    // A word found only in a link address leaves the window at the start.
    std::string plain;
    for (int i = 0; i < 200; ++i) plain += "word ";
    const std::string linked = "[see](http://goal.example) " + plain;
    // Cleaning removes the address before the search, so "goal" is not found. The window ends at a
    // whole word, 4 + 154 = 158 characters.
    EXPECT_EQ(preview(linked, {"goal"}), "see " + plain.substr(0, 154) + "\u2026");
}

TEST(Preview, PatternsAreSharedBetweenThreads) {
    std::vector<std::thread> threads;
    std::vector<std::string> out(4);
    // Each thread fills its own string in the presized vector, and the results are read only after
    // the joins.
    for (int i = 0; i < 4; ++i) threads.emplace_back([&out, i] { out[i] = clean_preview("## [a](b) **c**"); });
    for (auto& t : threads) t.join();
    for (const auto& s : out) EXPECT_EQ(s, "a c");
}

}  // namespace
}  // namespace velto::core::local_search
