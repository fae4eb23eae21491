/*
 * Checks the clean-up of dictated text, from spacing up to fillers, repeated words and invented
 * endings. One table runs clean_text with a level, a profile and a language and shows what each
 * level adds; short tables cover the profile chosen for a language and the level names.
 * strip_hallucinations is then called by itself, to test which endings it cuts, where it stops,
 * and that long runs of separators neither change the result nor take too long.
 */
#include "core/text/cleanup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace velto::core::text {
namespace {

struct CleanCase {
    const char* name;
    CleanupLevel level;
    // Does not have to be a known profile: "klingon" falls back to the multilingual one, and the
    // language of the text then picks the filler list.
    const char* profile;
    // Counts only when the profile has no language of its own. With the german profile and "en",
    // "um äh ja" loses "äh" and keeps "um".
    std::optional<std::string> language;
    std::string input;
    std::string expected;
};

TEST(CleanText, FollowsTheLevelProfileAndLanguage) {
    using L = CleanupLevel;
    const CleanCase cases[] = {
        {"raw trims only", L::Raw, "english", "en", "  um hello  ", "um hello"},
        {"light spacing and capital", L::Light, "english", "en", "hello   world ( see notes ) .",
         "Hello world (see notes)."},
        {"light joins lines", L::Light, "english", "en", "first line\nsecond\r\nthird", "First line second third"},
        {"light keeps fillers", L::Light, "english", "en", "um, hello", "Um, hello"},
        {"fillers with their punctuation", L::Standard, "english", "en", "Um, I think, uh, we should go.",
         "I think, we should go."},
        {"filler takes its full stop", L::Standard, "english", "en", "We are done um.", "We are done"},
        {"filler inside a word stays", L::Standard, "english", "en", "umbrella", "Umbrella"},
        {"filler before a hyphen stays", L::Standard, "english", "en", "um-hm", "Um-hm"},
        {"filler before an ellipsis stays", L::Standard, "english", "en", "um…", "Um…"},
        {"like and you know stay", L::Standard, "english", "en", "like, you know, fine", "Like, you know, fine"},
        {"second filler after a removed one stays", L::Standard, "english", "en", "um um okay", "Um okay"},
        {"two different fillers go", L::Standard, "english", "en", "um uh okay", "Okay"},
        {"filler in any letter case", L::Standard, "english", "en", "we UM went", "We went"},
        {"multilingual default list", L::Standard, "multilingual", std::nullopt, "um uh okay", "Um okay"},
        {"spanish uses the default list", L::Standard, "multilingual", "es", "hola uh amigo um", "Hola amigo um"},
        {"german fillers", L::Standard, "german", "de", "Äh, also ich hm weiß nicht", "Also ich weiß nicht"},
        {"french fillers", L::Standard, "french", "fr", "euh je pense, hum, oui ben", "Je pense, oui ben"},
        {"portuguese keeps um", L::Standard, "portuguese", "pt", "um hum tipo assim", "Um tipo assim"},
        {"unknown profile: multilingual with the text language", L::Standard, "klingon", "en", "uh um yes", "Yes"},
        {"profile language wins", L::Standard, "german", "en", "um äh ja", "Um ja"},
        {"only a filler empties", L::Standard, "english", "en", "Uh.", ""},
        {"standard keeps repeats", L::Standard, "english", "en", "the the cat", "The the cat"},
        {"repeated word", L::Strong, "english", "en", "the the cat", "The cat"},
        {"repeats in any case", L::Strong, "english", "en", "The the THE cat", "The cat"},
        {"repeated adverb", L::Strong, "english", "en", "very very good", "Very good"},
        {"repeated number", L::Strong, "english", "en", "10 10", "10"},
        {"one-letter word stays", L::Strong, "english", "en", "I I think", "I I think"},
        {"copy must end on a boundary", L::Strong, "english", "en", "the theory", "The theory"},
        {"comma is no whitespace", L::Strong, "english", "en", "the, the", "The, the"},
        {"copy ends at an apostrophe", L::Strong, "english", "en", "that that's fine", "That's fine"},
        {"repeat across a line break", L::Strong, "english", "en", "go go\ngo now", "Go now"},
        {"non-ASCII repeat", L::Strong, "german", "de", "Straße straße frei", "Straße frei"},
        {"artefact then filler", L::Standard, "english", "en", "um so that's it. Thanks for watching!",
         "So that's it."},
        {"artefact only", L::Light, "english", "en", "Thanks for watching!", ""},
        {"sharp s capital", L::Light, "german", "de", "ßtraße", "SStraße"},
    };
    for (const auto& c : cases) {
        // The fields are filled by position: profile, language, level.
        CleanupOptions options{c.profile, c.language, c.level};
        EXPECT_EQ(clean_text(c.input, options), c.expected) << c.name;
    }
}

TEST(CleanText, ProfileForLanguage) {
    // Only the bare two-letter codes of the four languages with their own profile match, in either
    // letter case. A code with a region, such as "en-US", goes to the multilingual profile, as do
    // empty and absent codes.
    const std::pair<std::optional<std::string_view>, std::string_view> cases[] = {
        {"de", "german"},
        {"EN", "english"},
        {"Fr", "french"},
        {"pt", "portuguese"},
        {"en-US", "multilingual"},
        {"es", "multilingual"},
        {std::nullopt, "multilingual"},
        {"", "multilingual"},
        {"e", "multilingual"},
    };
    for (const auto& [code, profile] : cases) EXPECT_EQ(profile_for_language(code), profile) << code.value_or("none");
}

TEST(CleanText, LevelNamesRoundTrip) {
    // A new level has to be added to this list by hand, or its name goes untested.
    for (auto level : {CleanupLevel::Raw, CleanupLevel::Light, CleanupLevel::Standard, CleanupLevel::Strong})
        EXPECT_EQ(level_from_name(level_name(level)), level);
    // Level names are matched in their exact letter case, unlike language codes.
    EXPECT_EQ(level_from_name("STANDARD"), std::nullopt);
}

TEST(StripHallucinations, RemovesInventedEndings) {
    // Endings are cut from the back until none is left: "Great. Thanks for watching. Please like
    // and subscribe." first loses the request to subscribe, then the thanks, and "Great." remains.
    // A phrase that is not at the end stays, as in "Thank you for watching the kids". A credit
    // with a day in place of a name stays as well. Trailing commas and dashes go even when no
    // phrase was found, so "Dear team," loses its comma.
    const std::pair<std::string, std::string> cases[] = {
        {"Thanks for watching!", ""},
        {"THANK YOU SO MUCH FOR WATCHING EVERYONE", ""},
        {"See you tomorrow. Thanks for watching!", "See you tomorrow."},
        {"Great. Thanks for watching. Please like and subscribe.", "Great."},
        {"I want to thank you for watching", "I want to"},
        {"Thank you for watching the kids", "Thank you for watching the kids"},
        {"That's all. Subtitles by Studio Nord.", "That's all."},
        {"That's all.\nCaptions provided by ACME Media Group team", "That's all."},
        {"We need it done. Captions by Friday.", "We need it done. Captions by Friday."},
        {"That's all. Subtitles by studio", "That's all. Subtitles by studio"},
        {"Subtitles by Studio Nord", "Subtitles by Studio Nord"},
        {"Vielen Dank. Untertitel im Auftrag des ZDF, 2021", "Vielen Dank."},
        {"Tschüss. Untertitelung von Lena Hartmann für funk.", "Tschüss."},
        {"Untertitel der subtitlecircle.org-Community", ""},
        {"Subtitles by the subtitlecircle.org community.", ""},
        {"Merci. Sous-titres réalisés par la communauté subtitlecircle.org", "Merci."},
        {"Okay. www.englishwithease.com/lessons?id=3", "Okay."},
        {"Learn English for free: https://englishwithease.com", ""},
        {"I learn english for free", "I"},
        {"Read it. Learn more at www.example.org", "Read it."},
        {"see you in the next video!", ""},
        {"Don't forget to like, comment and subscribe!", ""},
        {"Smash the like button", ""},
        {"Dear team,", "Dear team"},
        {"Points: one, two –", "Points: one, two"},
        {"cd -", "cd"},
        {"", ""},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(strip_hallucinations(input), expected) << input;
}

// 64 of the 70 endings are removed and 6 stay: at the limit the text is returned as it stands,
// without an error. Changing the shipped pass limit or the patterns can move this count.
TEST(StripHallucinations, StopsAtThePassLimit) {
    std::string text = "Keep this.";
    for (int i = 0; i < 70; ++i) text += " Thanks for watching.";
    std::string expected = "Keep this.";
    for (int i = 0; i < 6; ++i) expected += " Thanks for watching.";
    EXPECT_EQ(strip_hallucinations(text), expected);
}

// Long runs of separators inside a text (a list read out as ", , , ...") take time in proportion
// to their length and never stop the clean-up short: the ending is the same at every length.
TEST(StripHallucinations, LongSeparatorRunsEndTheSame) {
    struct Case {
        std::string unit;
        // Only the end of the result is compared, because separators in the middle of the text are
        // meant to stay.
        std::string ending;
        std::string expected_ending;
    };
    // In the second row nothing but separators follows "word", so the whole run has to go, however
    // long it is. In the other rows a word closes the run, and only what comes after that word is
    // removed.
    const Case cases[] = {
        {", ", "end,;", "end"},
        {", ", ",;", "word"},
        {" – ", "done —", "done"},
        {";:", "end: - ", "end"},
    };
    for (const auto& c : cases) {
        // The same ending is expected at all three lengths; the time is checked only at the
        // longest, where slow growth would show.
        for (const int repetitions : {10, 1'000, 10'000}) {
            std::string text = "word";
            for (int i = 0; i < repetitions; ++i) text += c.unit;
            text += c.ending;
            // A steady clock never runs backwards, so a change of the system time cannot spoil the
            // measurement.
            const auto started = std::chrono::steady_clock::now();
            const std::string out = strip_hallucinations(text);
            const auto took = std::chrono::steady_clock::now() - started;
            // The message shows at most the last 20 bytes, as the full text can be tens of
            // thousands of characters long.
            EXPECT_TRUE(out.ends_with(c.expected_ending))
                << repetitions << " x '" << c.unit << "': ..." << out.substr(out.size() > 20 ? out.size() - 20 : 0);
            EXPECT_NE(out.back(), ';');
            // Linear: searched from the start, 10,000 repetitions took seconds and then gave up. The
            // bound leaves room for a sanitized build on a busy machine (a release build takes well
            // under a millisecond per 1,000 characters).
            if (repetitions < 10'000) continue;
            EXPECT_LT(took, std::chrono::milliseconds(250)) << repetitions << " x '" << c.unit << "'";
        }
    }
}

}  // namespace
}  // namespace velto::core::text
