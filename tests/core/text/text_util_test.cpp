/*
 * Checks the text helpers that the dictation code builds on: trimming, cutting by character,
 * turning phrases into regex alternations, and the regex wrapper with its cache. Phrases pass
 * through phrase_alternation into compile_regex, which throws on a bad pattern, while cached_regex
 * keeps compiled patterns in one cache shared by the whole process. Because that cache outlives a
 * single test, its checks compare counters before and after a call instead of expecting fixed
 * totals. The last test uses the cache from several threads at once.
 */
#include "core/text/text_util.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>

#include "core/text/regex.h"

namespace velto::core::text {
namespace {

TEST(TextUtil, TrimHorizontalKeepsLineBreaks) {
    // Trimming stops at the first line break from either end, so in the first case the tab before
    // the newline stays. No-break, ideographic and em spaces are trimmed, while U+2028 and U+0085
    // count as line breaks and are kept.
    const std::pair<std::string, std::string> cases[] = {
        {"\u00A0 a b \t\n", "a b \t\n"},    {"\n  x  ", "\n  x"},   {" \t\u3000 ", ""}, {"\r\n", "\r\n"},
        {"\u2028x\u0085", "\u2028x\u0085"}, {"\u2003x\u202F", "x"}, {"", ""},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(trim_horizontal(input), expected) << input;
}

TEST(TextUtil, CapitalizeFirst) {
    // The result may grow, as "ß" becomes "SS". Only the very first character is looked at: a
    // leading blank or digit leaves the text as it is.
    const std::pair<std::string, std::string> cases[] = {
        {"ßa", "SSa"}, {"éa", "Éa"}, {"Éa", "Éa"}, {"1a", "1a"}, {" a", " a"}, {"", ""}, {"a", "A"},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(capitalize_first(input), expected) << input;
}

TEST(TextUtil, CharacterCuts) {
    // Counts are in characters, so the two-byte "é" is never split. A count beyond the length is
    // allowed and gives an empty string when dropping, or the whole text when taking.
    EXPECT_EQ(drop_last_chars("héllo", 2), "hél");
    EXPECT_EQ(drop_last_chars("ab", 2), "");
    EXPECT_EQ(drop_last_chars("ab", 5), "");
    EXPECT_EQ(drop_last_chars("héllo", 0), "héllo");
    EXPECT_EQ(drop_first_chars("héllo", 2), "llo");
    EXPECT_EQ(first_chars("héllo", 2), "hé");
    EXPECT_EQ(first_chars("ab", 5), "ab");
    EXPECT_EQ(drop_first_chars("ab", 9), "");
    EXPECT_EQ(drop_first_chars("héllo", 0), "héllo");
}

TEST(TextUtil, WordCharacters) {
    // Combining marks, superscript digits and digits of other scripts belong to words. The
    // underscore and the apostrophe do not, so this is not the same set as \w in a regex. The cast
    // is needed because streams do not accept char32_t.
    for (char32_t c : {U'a', U'ß', U'٣', U'²', U'\u0301', U'漢'}) EXPECT_TRUE(is_word_char(c)) << static_cast<int>(c);
    for (char32_t c : {U'\'', U'’', U'-', U'_', U'.', U'€', U' '}) EXPECT_FALSE(is_word_char(c)) << static_cast<int>(c);
}

TEST(TextUtil, PhraseAlternation) {
    // Phrases that differ only in case are merged and empty ones dropped. The longest comes first,
    // and the next check shows that equal lengths are put in alphabetical order.
    EXPECT_EQ(phrase_alternation(std::vector<std::string>{"I mean", "no wait", "i mean", ""}),
              "no[\\s\\-]+wa[iİ]t|[iİ][\\s\\-]+mean");
    EXPECT_EQ(phrase_alternation(std::vector<std::string_view>{"or rather", "make that"}),
              "make[\\s\\-]+that|or[\\s\\-]+rather");
    EXPECT_EQ(phrase_alternation(std::vector<std::string>{"c++"}), "c\\+\\+");
    // The dotless letter pairs with the plain capital I, as the dotted i pairs with the dotted
    // capital.
    EXPECT_EQ(phrase_alternation(std::vector<std::string>{"ıı"}), "[ıI][ıI]");
    EXPECT_EQ(phrase_alternation(std::vector<std::string>{}), "");
    EXPECT_EQ(phrase_alternation(std::vector<std::string>{"sorry", "SORRY I MEAN"}),
              "sorry[\\s\\-]+[iİ][\\s\\-]+mean|sorry");
    // Two blanks in a row keep an empty piece between them, unlike the alternatives of list words,
    // which drop blank pieces.
    EXPECT_EQ(turkish_i_split("a  b"), (std::vector<std::string>{"a", "", "b"}));
}

TEST(TextUtil, CompiledAlternationMatchesTurkishLetters) {
    auto hayir = compile_regex("^(?:" + phrase_alternation(std::vector<std::string>{"hayır"}) + ")$");
    for (const char* t : {"hayır", "HAYIR", "Hayir"}) EXPECT_TRUE(hayir.is_match(t)) << t;
    auto istanbul = compile_regex("^(?:" + phrase_alternation(std::vector<std::string>{"istanbul"}) + ")$");
    for (const char* t : {"İstanbul", "Istanbul", "istanbul"}) EXPECT_TRUE(istanbul.is_match(t)) << t;
    auto spoken = compile_regex("^(?:" + phrase_alternation(std::vector<std::string>{"new line"}) + ")$");
    for (const char* t : {"New-Line", "new   line", "NEW\u00A0LINE"}) EXPECT_TRUE(spoken.is_match(t)) << t;
    // The separator needs at least one blank or hyphen, so the joined word is a different word.
    EXPECT_FALSE(spoken.is_match("newline"));
}

TEST(TextUtil, BadPatternIsAProgrammingError) {
    // Caught by hand instead of with EXPECT_THROW because the message is checked too.
    try {
        compile_regex("(unclosed");
        FAIL() << "no error";
    } catch (const std::logic_error& e) {
        EXPECT_TRUE(std::string(e.what()).starts_with("bad dictation text regex: ")) << e.what();
    }
    // Read after the failure above, so only the cached call is measured. A pattern that fails to
    // compile must not count as a compilation.
    auto before = regex_cache_stats();
    EXPECT_THROW(cached_regex("[broken"), std::logic_error);
    EXPECT_EQ(regex_cache_stats().compilations, before.compilations);
}

TEST(TextUtil, CacheCompilesEachPatternOnceAndEmptiesWhenFull) {
    // Other tests may have filled the cache already, so only the difference counts: two requests
    // for one pattern add one compilation.
    auto before = regex_cache_stats();
    auto a = cached_regex("cache-probe-first");
    auto b = cached_regex("cache-probe-first");
    EXPECT_EQ(&a.pattern(), &a.pattern());
    EXPECT_EQ(regex_cache_stats().compilations, before.compilations + 1);
    EXPECT_TRUE(b.is_match("CACHE-PROBE-FIRST"));  // compiled case-insensitively

    // Fill the cache to its bound; the next new pattern empties it whole.
    std::size_t entries = regex_cache_stats().entries;
    // The index in the name makes each pattern new, so each round adds one entry. Starting from
    // the current size brings the cache to exactly its limit.
    for (std::size_t i = entries; i < regex_cache_limit; ++i) cached_regex("fill-" + std::to_string(i));
    EXPECT_EQ(regex_cache_stats().entries, regex_cache_limit);
    cached_regex("one-too-many");
    EXPECT_EQ(regex_cache_stats().entries, 1u);
    auto compiled = regex_cache_stats().compilations;
    auto again = cached_regex("cache-probe-first");
    // The earlier pattern went out with the rest, so asking for it again has to compile it anew.
    EXPECT_EQ(regex_cache_stats().compilations, compiled + 1);
    EXPECT_TRUE(a.is_match("cache-probe-first"));  // a reference kept by a caller still works
}

// The pipeline's pattern dialect on top of ICU.
TEST(TextRegex, DialectMeaning) {
    using text::Matcher;
    using text::Regex;
    auto compile = [](std::string_view p) { return *Regex::compile(p); };

    EXPECT_TRUE(compile("^a\\sb$").is_match("a\u0085b"));  // \s is White_Space
    EXPECT_TRUE(compile("^a\\sb$").is_match("a\vb"));
    EXPECT_FALSE(compile("^a\\Sb$").is_match("a\u2028b"));
    // ICU by itself lets "$" match before a final line break; the dialect does not. The next two
    // checks make sure that a literal "$", in a class or escaped, is left alone by that change.
    EXPECT_FALSE(compile("a$").is_match("a\n"));  // "$" is the end of the whole text only
    EXPECT_TRUE(compile("[$]").is_match("$"));
    EXPECT_TRUE(compile("\\$").is_match("$"));
    EXPECT_TRUE(compile("([(\\[{])x").is_match("{x"));

    // The named group is written in the (?P<name>) form and still counts as group 1.
    auto named = compile("(?P<word>\\w+)-\\d");
    Matcher m(named, "ab-1");
    ASSERT_TRUE(m.find(0));
    EXPECT_EQ(m.group(1), "ab");

    // A search from an offset still sees the text before it.
    auto start = compile("^x");
    // The offset is not a new start of text, so "^" fails at 1. In the same way "\b" sees the "a"
    // before offset 1 in "ab b" and first matches at 3.
    Matcher s(start, "xx");
    EXPECT_FALSE(s.find(1));
    auto boundary = compile("\\bb");
    Matcher b(boundary, "ab b");
    ASSERT_TRUE(b.find(1));
    EXPECT_EQ(b.start(), 3u);

    EXPECT_EQ(compile("\\s+([,.])").replace_all("a , b .", "$1"), "a, b.");
    // Group 2 took no part in the match and is replaced by nothing, and "$$" writes one dollar
    // sign. The match is only "a", so "c" follows untouched.
    EXPECT_EQ(compile("(a)(b)?").replace_all("ac", "[${1}$2$$]"), "[a$]c");
}

}  // namespace
}  // namespace velto::core::text

namespace velto::core::text {
namespace {

// Many threads missing on the same patterns while the cache is emptied under them: every caller
// gets a working pattern, and patterns kept by callers outlive the emptying.
TEST(TextRegex, SearchesThatBacktrackBadlyGiveUp) {
    // Exponential on a run without the final "b": the time limit ends it with no match.
    const Regex nested = *Regex::compile("(a+)+b");
    // The nested repeats can split 64 letters in about 2^63 ways, and without a final "b" a
    // backtracking engine tries them all. Giving up must look like no match, so replace_all
    // returns its input. With the "b" added, the first greedy attempt succeeds at once.
    const std::string run(64, 'a');
    EXPECT_FALSE(nested.is_match(run));
    EXPECT_EQ(nested.replace_all(run, "x"), run);
    EXPECT_TRUE(nested.is_match(run + "b"));
}

TEST(TextUtil, CacheIsSharedBetweenThreads) {
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([t, &failures] {
            std::vector<Regex> kept;
            for (int i = 0; i < 700; ++i) {
                // The threads ask for overlapping words: thread 0 uses numbers 0 to 699 and thread
                // 5 uses 35 to 734. Many requests therefore meet on the same pattern at nearly the
                // same time.
                std::string word = "shared-" + std::to_string((i + t * 7) % 900);
                Regex r = cached_regex(word);
                // Fourteen patterns per thread are kept and tried again after the loop, when the
                // cache may have dropped them.
                if (i % 50 == 0) kept.push_back(r);
                if (!r.is_match(word)) ++failures;
            }
            for (const auto& r : kept)
                if (!r.is_match(r.pattern())) ++failures;
        });
    }
    // Joining comes before reading the counter and the cache size, so no thread is still changing
    // either.
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_LE(regex_cache_stats().entries, regex_cache_limit);
}

}  // namespace
}  // namespace velto::core::text
