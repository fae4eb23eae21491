/*
 * Checks the text folding that lets different spellings meet in a search. fold works character by
 * character, word_forms gives the spellings to look for, and loose_stem cuts a plural or inflected
 * ending, which word_forms uses when called with Loose::Yes.
 */
#include "core/local_search/fold.h"

#include <gtest/gtest.h>

#include "core/base/unicode.h"

namespace velto::core::local_search {
namespace {

using Forms = std::vector<std::string>;

TEST(Fold, LettersCaseAndCharacterCount) {
    // The last capital sigma becomes the ordinary small sigma and not the word-final one, so a
    // word folds alike in capitals and in small letters. The sharp s becomes a single "s".
    EXPECT_EQ(fold("\u00c4rger Stra\u00dfe \u039a\u038c\u03a3\u039c\u039f\u03a3"),
              "arger strase \u03ba\u03cc\u03c3\u03bc\u03bf\u03c3");
    EXPECT_EQ(fold("\u00c4\u00d6\u00dc\u00e4\u00f6\u00fc\u00df\u1e9e"), "aouaouss");
    EXPECT_EQ(fold("\u00c6\u00d8\u00d0\u00de"), "\u00e6\u00f8\u00f0\u00fe");
    EXPECT_EQ(fold("\u0131\u0130"), "ii");
    EXPECT_EQ(fold("\u010c\u0160\u017d"), "\u010d\u0161\u017e");
    // Folding must keep the number of characters, even after an invalid byte, so that a position
    // in the folded text fits the original text.
    for (const std::string text : {"\u041f\u0420\u0418\u0412\u0415\u0422 \U0001F642", "\u03a3\u0391\u03a3 x",
                                   "\u4f1a\u8b70 ABC", "\xff broken"}) {
        EXPECT_EQ(base::char_count(fold(text)), base::char_count(text)) << text;
    }
    EXPECT_EQ(fold_char(U'\u00e9'), U'e');
    // An empty result means that there is no base letter for this character; fold keeps the
    // letter, as the third check above shows.
    EXPECT_EQ(fold_char(U'\u00f8'), std::nullopt);
}

TEST(Fold, WordForms) {
    // An umlaut gives two forms, "ue" and "u", and a written "ue" also gives "u". The reverse is
    // not guessed: "Muller" does not give "mueller". "Zoe" and "ae" keep their vowel pairs.
    const std::pair<const char*, Forms> strict[] = {
        {"M\u00fcller", {"mueller", "muller"}},
        {"Mueller", {"mueller", "muller"}},
        {"Muller", {"muller"}},
        {"Stra\u00dfe", {"strase", "strasse"}},
        {"strasse", {"strase", "strasse"}},
        {"Zoe", {"zoe"}},
        {"\u00c9", {"e"}},
        {"ae", {"ae"}},
    };
    for (const auto& [word, forms] : strict) EXPECT_EQ(word_forms(word, Loose::No), forms) << word;
    // The stem "häus" is taken first and then spelled both ways. "notes" has no loose stem, so the
    // word itself is used.
    EXPECT_EQ(word_forms("H\u00e4user", Loose::Yes), (Forms{"haeus", "haus"}));
    EXPECT_EQ(word_forms("notes", Loose::Yes), (Forms{"notes"}));
}

TEST(Fold, LooseStems) {
    // The stem is lower-cased but not folded, so "Häuser" keeps its umlaut. Words containing
    // digits or other non-letters get no stem.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"meetings", "meeting"},
        {"stories", "stor"},
        {"Kunden", "kund"},
        {"Termine", "termin"},
        {"H\u00e4user", "h\u00e4us"},
        {"notes", std::nullopt},
        {"status", std::nullopt},
        {"class", std::nullopt},
        {"analysis", std::nullopt},
        {"planned", std::nullopt},
        {"mp3s", std::nullopt},
        {"2024", std::nullopt},
        {"\u00bdes", std::nullopt},
        {"", std::nullopt},
        {"\u039b\u039f\u0393\u039f\u03a3", std::nullopt},  // no Latin ending applies
    };
    for (const auto& [word, stem] : cases) EXPECT_EQ(loose_stem(word), stem) << word;
}

}  // namespace
}  // namespace velto::core::local_search
