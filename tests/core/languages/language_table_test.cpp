/*
 * Checks the path from a language code to its record: normalize_code reduces a code to a table
 * key, for_codes turns a list of codes into pointers to records, and build_table makes a table
 * from JSON texts. The pointers lead into the one table that table() returns, so several checks
 * compare addresses and not contents.
 */
#include "core/languages/languages.h"

#include <gtest/gtest.h>

#include <thread>

namespace velto::core::languages {
namespace {

using Codes = std::vector<std::string>;

// Keeps the order and any repeats of the lookup result, so the comparisons below also check
// ordering and removal of duplicates.
Codes codes_of(const std::vector<const Language*>& found) {
    Codes codes;
    for (const auto* language : found) codes.push_back(language->code);
    return codes;
}

TEST(LanguageTable, NormalisesCodesFromOutside) {
    // A code is cut at the first "-" or "_", lower-cased, and then replaced if it is an alias:
    // "No_x" becomes "no" and then "nb". Aliases match the whole code, so "tlh" is not taken for
    // "tl". Spaces are not trimmed, and "-en" leaves nothing before the cut.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"EN-us", "en"},   {"pt-BR", "pt"}, {"pt_PT", "pt"}, {"PT", "pt"},    {"zh-Hant", "zh"},
        {"fil-PH", "fil"}, {"no", "nb"},    {"nn", "nb"},    {"NB-no", "nb"}, {"No_x", "nb"},
        {"tl", "fil"},     {"iw", "he"},    {"in", "id"},    {"jw", "id"},    {"tlh", "tlh"},
        {"", ""},          {" en", " en"},  {"-en", ""},     {"ÉS", "és"},
    };
    for (const auto& [code, key] : cases) EXPECT_EQ(normalize_code(code), key) << code;
}

TEST(LanguageTable, LooksUpTheLanguagesOfAText) {
    // Unknown codes are skipped, and a language appears once, at the place of its first code:
    // "xx", "ja", "zh-CN", "ja-JP" gives "ja", "zh".
    const std::vector<std::pair<Codes, Codes>> cases = {
        {{"EN-us"}, {"en"}},
        {{"pt-BR", "pt_PT", "PT"}, {"pt"}},
        {{"no"}, {"nb"}},
        {{"nn"}, {"nb"}},
        {{"nb-NO"}, {"nb"}},
        {{"tl"}, {"fil"}},
        {{"iw"}, {"he"}},
        {{"in", "jw"}, {"id"}},
        {{"de", "en", "de"}, {"de", "en"}},
        {{"xx", "ja", "zh-CN", "ja-JP"}, {"ja", "zh"}},
        {{"xx"}, {}},
        {{"", " en", "en "}, {}},
    };
    for (const auto& [codes, expected] : cases) {
        const auto found = for_codes(codes);
        EXPECT_EQ(codes_of(found), expected) << ::testing::PrintToString(codes);
    }
    EXPECT_EQ(for_codes(Codes{"no"}).at(0)->name, "Norwegian Bokmål");
}

TEST(LanguageTable, NoCodesGiveEveryLanguageInCodeOrder) {
    // An empty list asks for every language, whereas a list of unknown codes, as tested above,
    // gives none.
    const auto all = codes_of(for_codes({}));
    ASSERT_EQ(all.size(), 50u);
    EXPECT_EQ(all.front(), "ar");
    EXPECT_EQ(all.back(), "zh");
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
    const auto fa = std::find(all.begin(), all.end(), "fa");
    ASSERT_NE(fa, all.end());
    // A shorter code sorts before a longer one that begins with it, so "fi" comes before "fil".
    EXPECT_EQ(Codes(fa, fa + 4), (Codes{"fa", "fi", "fil", "fr"}));
}

TEST(LanguageTable, HandsOutTheRecordsOfOneSharedTable) {
    // First use from several threads at once builds one table.
    std::vector<const Table*> seen(4);
    std::vector<std::thread> threads;
    // Each thread writes its own element of a vector that is already at full size, so the writes
    // need no lock.
    for (std::size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&, i] { seen[i] = &table(); });
    for (auto& t : threads) t.join();
    for (const auto* t : seen) EXPECT_EQ(t, &table());
    EXPECT_EQ(for_codes(Codes{"en"}).at(0), &table().at("en"));
    EXPECT_EQ(for_codes(Codes{"de"}).at(0), for_codes(Codes{"DE-at"}).at(0));
}

TEST(LanguageTable, BuildingDropsBrokenTextsAndKeepsTheLaterOfTwoCodes) {
    // The texts listed as bb, cc and dd fail to parse, for a repeated field, a text in place of a
    // flag and trailing content. Each is dropped without affecting its neighbours.
    const std::vector<BuiltinText> texts = {
        {"aa", R"({"code": "aa", "name": "First"})"},
        {"bb", R"({"code": "bb", "code": "bb"})"},
        {"cc", R"({"code": "cc", "reviewed": "no"})"},
        {"dd", R"({"code": "dd"} trailing)"},
        {"ee", R"({"code": "aa", "name": "Second"})"},  // keyed by its own code, not the listed one
        {"ff", R"({"code": "Ff-x"})"},
        {"gg", R"({"code": "gg"})"},
    };
    const Table built = build_table(texts);
    Codes keys;
    for (const auto& [key, language] : built) keys.push_back(key);
    EXPECT_EQ(keys, (Codes{"Ff-x", "aa", "gg"}));  // byte order: upper case before lower case
    EXPECT_EQ(built.at("aa").name, "Second");
    // Lookups search lower-case codes cut at "-" or "_": such a key is never reached by a code.
    EXPECT_NE(normalize_code("Ff-x"), "Ff-x");

    EXPECT_TRUE(build_table({}).empty());
}

}  // namespace
}  // namespace velto::core::languages
