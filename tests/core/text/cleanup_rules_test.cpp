/*
 * Checks how the rule document becomes compiled patterns, filler lists and profiles. The shipped
 * rules are reached through RULES, while build_rules gets a small document and damaged copies of
 * it, so reading is tested apart from the shipped content. The last test tries the shipped credit
 * guard on phrases that end in a day or month and on ones that name somebody.
 */
#include "core/text/cleanup_rules.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace velto::core::text {
namespace {

// Only logic_error is caught, so any other exception type fails the calling test. "no error"
// matches none of the expected prefixes, which makes a document that is wrongly accepted show up
// as a failure too.
std::string error_of(std::string_view document) {
    try {
        build_rules(document);
    } catch (const std::logic_error& e) {
        return e.what();
    }
    return "no error";
}

// Holds unknown keys at three levels, two German fillers that differ only in letter case, and a
// profile without a language.
constexpr std::string_view minimal = R"({
  "version": 7, "extra": {"anything": [1, 2]},
  "safeFillers": {"default": ["uh"], "de": ["Äh", "äh"]},
  "profiles": {"multilingual": {"fillerWords": ["uh"], "note": true},
               "german": {"language": "de", "fillerWords": ["Äh", "also"]}},
  "hallucinations": {"maxPasses": 3, "trailingSeparators": "[,]+$", "patterns": ["bye$"],
                     "creditNameGuards": [], "future": "ignored"}
})";

TEST(CleanupRules, ShippedDocument) {
    const CleanupRules& rules = *RULES;
    // Both dereferences must reach the same object, not a new build each time.
    EXPECT_EQ(&rules, &*RULES);
    EXPECT_EQ(rules.patterns.size(), 11u);
    EXPECT_EQ(rules.credit_name_guards.size(), 1u);
    EXPECT_EQ(rules.max_passes, 10u);
    EXPECT_EQ(rules.profiles.size(), 9u);
    EXPECT_EQ(rules.profiles.at("multilingual").language, std::nullopt);
    EXPECT_EQ(rules.profiles.at("english").filler_words,
              (std::vector<std::string>{"um", "uh", "erm", "hmm", "like", "you know"}));
    EXPECT_EQ(rules.safe_fillers.size(), 5u);
    EXPECT_EQ(rules.safe_fillers.at("default").size(), 10u);
    EXPECT_TRUE(rules.patterns[0].pattern().starts_with("(?is)learn english for free"));
}

TEST(CleanupRules, ReaderIgnoresUnknownKeysAndLowerCasesSafeFillers) {
    CleanupRules rules = build_rules(minimal);
    EXPECT_EQ(rules.max_passes, 3u);
    // "Äh" and "äh" become one entry, so lower-casing has to work beyond ASCII. The fillers of a
    // profile, checked next, keep their spelling and order.
    EXPECT_EQ(rules.safe_fillers.at("de"), (std::set<std::string, std::less<>>{"äh"}));
    EXPECT_EQ(rules.profiles.at("german").filler_words, (std::vector<std::string>{"Äh", "also"}));
    EXPECT_EQ(rules.profiles.at("multilingual").language, std::nullopt);
    // The document says "bye$" in lower case; the match comes from the (?is) put in front of each
    // pattern.
    EXPECT_TRUE(rules.patterns.at(0).is_match("BYE"));
}

TEST(CleanupRules, BrokenDocumentsAreFatal) {
    const std::string prefix = "packages/dictation-rules/rules.json is valid";
    std::string doc(minimal);
    // Each replacement works on a fresh copy, so doc stays whole for the next one. The searched
    // text must match the document exactly, spaces included, or replace throws because find has no
    // position to give.
    const std::string broken[] = {
        "{",
        "[]",
        R"({"safeFillers": {}, "profiles": {}})",
        std::string(doc).replace(doc.find("\"maxPasses\": 3"), 14, "\"maxPasses\": -3"),
        std::string(doc).replace(doc.find("\"maxPasses\": 3"), 14, "\"maxPasses\": \"3\""),
        std::string(doc).replace(doc.find("\"version\": 7"), 12, "\"profiles\": {}"),  // a key given twice
        std::string(doc).replace(doc.find("[\"uh\"], \"note\""), 6, "\"uh\""),
    };
    for (const auto& d : broken) EXPECT_TRUE(error_of(d).starts_with(prefix)) << d << "\n" << error_of(d);

    // The JSON is valid here and only the pattern is broken by an open group, so the message has
    // to name the regex, prefix included, and not the document.
    std::string bad_regex = std::string(doc).replace(doc.find("bye$"), 4, "(bye");
    EXPECT_TRUE(error_of(bad_regex).starts_with("bad cleanup regex (?is)(bye: ")) << error_of(bad_regex);
}

TEST(CleanupRules, CreditNameGuard) {
    const Regex& guard = RULES->credit_name_guards.at(0);
    for (const char* t :
         {"captions by Friday", "CAPTIONS BY FRIDAY.", "Transcription provided by the March", "Sous-titrage par lundi",
          "sous titres réalisées par la mardi", "Subtitles created by Dezember"})
        EXPECT_TRUE(guard.is_match(t)) << t;
    // These fail for different reasons: a name in place of a date, a longer word that merely
    // begins with a day, and a phrase that does not start the text.
    for (const char* t : {"Captions by Studio Nord", "Captions by Fridays", "see captions by Friday"})
        EXPECT_FALSE(guard.is_match(t)) << t;
}

}  // namespace
}  // namespace velto::core::text
