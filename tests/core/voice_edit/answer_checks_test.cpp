/*
 * Checks text on its way in and out of a spoken edit: the size of the selection, then whether the
 * answer changed the form of address or added an emoji. check_answer weighs selection and answer
 * against the request, on the kind of counts that formal_words, informal_words and emoji_count
 * give. Formal words depend on words(), which marks the start of each sentence. same_text and
 * keep_outer_whitespace deal with the blanks around a text.
 */
#include "core/voice_edit/answer_checks.h"

#include <gtest/gtest.h>

#include <string>

namespace velto::core::voice_edit {
namespace {

TEST(VoiceEditChecks, SelectionSizeInUtf16Units) {
    // The limit itself is still allowed: 24,000 units pass and 24,001 are too long.
    const std::string limit(kMaxSelectionUnits, 'a');
    const auto ok = check_selection_size(limit, SelectionSource::Clipboard);
    EXPECT_EQ(ok.kind, SelectionSize::Kind::Text);
    EXPECT_EQ(ok.text, limit);
    EXPECT_EQ(ok.source, SelectionSource::Clipboard);

    const auto over = check_selection_size(limit + "a", SelectionSource::Clipboard);
    EXPECT_EQ(over.kind, SelectionSize::Kind::TooLong);
    EXPECT_EQ(over.utf16_units, 24'001u);

    // An emoji above U+FFFF counts two units, a character below it one.
    const auto emoji =
        check_selection_size(std::string(kMaxSelectionUnits - 1, 'a') + "\U0001F44D", SelectionSource::Automation);
    EXPECT_EQ(emoji.kind, SelectionSize::Kind::TooLong);
    // 23,999 letters and one emoji make 24,000 characters but 23,999 + 2 = 24,001 units, so a
    // count of characters would let this through.
    EXPECT_EQ(emoji.utf16_units, 24'001u);
    EXPECT_EQ(utf16_length("\u00E4\u20AC"), 2u);
    EXPECT_EQ(source_name(SelectionSource::Automation), "Automation");
    EXPECT_EQ(source_name(SelectionSource::Clipboard), "Clipboard");
}

TEST(VoiceEditChecks, WordsAndSentenceStarts) {
    // The flag is true for a word that opens a sentence: at the start, after a full stop, an
    // ellipsis or a line break, but not after a comma. Digits aren't part of words, so "42x" gives
    // "x".
    const std::vector<Word> expected = {{"Sie", true},    {"kommt", false},     {"morgen", false}, {"Morgen", true},
                                        {"kommt", false}, {"Sie", false},       {"l'ami", false},  {"it\u2019s", true},
                                        {"x", false},     {"na\u00EFve", true}, {"b", false}};
    EXPECT_EQ(words("Sie kommt morgen. Morgen kommt Sie, l'ami\nit\u2019s 42x \u2026na\u00EFve 7b"), expected);
    EXPECT_TRUE(words("").empty());
    EXPECT_TRUE(words("123 !? --").empty());

    EXPECT_EQ(formal_words("Sie kommt morgen."), 0u);
    EXPECT_EQ(formal_words("Morgen kommt Sie. Ihr Auto, Ihnen, ihnen"), 2u);  // Sie, Ihnen (Ihr opens a sentence)
    // In mid-sentence the capital of "Ihr" isn't due to its position, so it counts.
    EXPECT_EQ(formal_words("und Ihr Auto"), 1u);
    // The French words count in either case and also at the start of a sentence.
    EXPECT_EQ(formal_words("VOUS avez votre vos"), 3u);
    // DU, deinen, Tu and Toi make four; "duzen" merely begins with "du" and doesn't count.
    EXPECT_EQ(informal_words("Kannst DU mir deinen Tu Toi? duzen"), 4u);
}

TEST(VoiceEditChecks, AnswerChecks) {
    struct Case {
        std::string selection, answer, request;
        AnswerCheck expected;
    };
    // A switch between "Sie" and "du" is reported in both directions unless the request is about
    // address, as with "duzen". "Sie kommt morgen." passes because a "Sie" that opens a sentence
    // may mean "she". Asking for "siezen" excuses the new address in the last row but not its new
    // emoji.
    const Case cases[] = {
        {"Können Sie mir helfen?", "Kannst du mir helfen?", "make it casual", AnswerCheck::ChangedAddress},
        {"Können Sie mir helfen?", "Kannst du mir helfen?", "bitte duzen", AnswerCheck::Fine},
        {"Können Sie mir helfen?", "Kannst du mir helfen?", "siezen", AnswerCheck::Fine},
        {"Kannst du mir helfen?", "Kannst du mir bitte helfen?", "polite", AnswerCheck::Fine},
        {"Kannst du mir helfen?", "Können Sie mir bitte helfen?", "polite", AnswerCheck::ChangedAddress},
        {"Sie kommt morgen.", "Sie kommt heute.", "today", AnswerCheck::Fine},
        {"Merci pour votre aide", "Merci pour ton aide", "shorter", AnswerCheck::ChangedAddress},
        {"Great work", "Great work \U0001F44D", "nicer", AnswerCheck::AddedEmoji},
        {"Great work \u2600", "Great work", "plain", AnswerCheck::Fine},
        {"Danke dir", "Danke Ihnen \u2615", "siezen", AnswerCheck::AddedEmoji},
    };
    for (const auto& c : cases) EXPECT_EQ(check_answer(c.selection, c.answer, c.request), c.expected) << c.answer;
    // Single code points and the two ends of the range U+1F000 to U+1FAFF. The next check uses
    // close neighbours such as U+2B51 and U+1FB00, which must not count.
    EXPECT_EQ(
        emoji_count("\u231A\u2328\u23CF\u24C2\u25B6\u25C0\u2B50\u2B55\u3030\u303D\u3297\u3299\U0001F000\U0001FAFF"),
        14u);
    EXPECT_EQ(emoji_count("\u2329\u2B51\u3298\U0001FB00 a"), 0u);
}

TEST(VoiceEditChecks, SameTextAndOuterWhiteSpace) {
    EXPECT_TRUE(same_text(" hello\n", "hello  "));
    EXPECT_TRUE(same_text("\u00A0a b", "a b\r\n"));
    // Blanks inside the text do matter, as does case.
    EXPECT_FALSE(same_text("a  b", "a b"));
    EXPECT_FALSE(same_text("Hello", "hello"));

    EXPECT_EQ(keep_outer_whitespace(" old text\n", "new text"), " new text\n");
    // The outer blanks come from the selection and the answer's own are dropped, so the edit fits
    // back into the same gap.
    EXPECT_EQ(keep_outer_whitespace(" old text\n", "\t new text  "), " new text\n");
    EXPECT_EQ(keep_outer_whitespace("old", " new "), "new");
    // A selection of nothing but blanks has no inner text to tell its front from its end, so the
    // answer comes back untouched.
    EXPECT_EQ(keep_outer_whitespace("  \n", " new "), " new ");
}

}  // namespace
}  // namespace velto::core::voice_edit
