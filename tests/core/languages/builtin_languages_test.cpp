/*
 * Checks the built-in language texts in two forms: the raw JSON, for its keys and their order, and
 * the parsed records in table(), for their contents. The rows of kRows give the expected flags and
 * list sizes, kComplete says which languages are held to full lists, and word_lists lets tests
 * reach a list by its JSON name. Parsing changes the data, as false friends are taken out of most
 * cue lists, so tests on cue words look at the parsed form. A new language needs a text, a row at
 * the same position and a higher table count.
 */
#include "core/base/strict_json.h"
#include "core/languages/languages.h"

#include <gtest/gtest.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <set>

namespace velto::core::languages {
namespace {

using Words = std::vector<std::string>;

// The built-in languages with their flags and the sizes of the lists that only some languages fill.
struct Row {
    // Rows are compared with builtin_texts() index by index, so they have to stand in the same
    // order as the texts, which is by code: fi, fil, fr.
    const char* code;
    const char* name;
    // In the order of the columns: Arabic is false, true, false, so just rtl is set, while Thai is
    // true, false, true, spaceless with a space as separator.
    bool spaceless, rtl, space_separator;
    // Expected sizes, not limits. Russian reads 0, 0, 0, 9, 10, 0: nine prepositions, ten ordinals
    // and nothing in the other four lists.
    std::size_t closed_only, false_friends, stopwords, prepositions, ordinals, plain_ordinals;
};

// clang-format off
const std::vector<Row> kRows = {
    {"ar", "Arabic", false, true, false, 0, 0, 0, 0, 10, 0},
    {"bg", "Bulgarian", false, false, false, 0, 0, 0, 6, 0, 10},
    {"bn", "Bengali", false, false, false, 0, 0, 9, 0, 6, 10},
    {"ca", "Catalan", false, false, false, 0, 0, 0, 0, 3, 10},
    {"cs", "Czech", false, false, false, 0, 0, 0, 0, 10, 0},
    {"da", "Danish", false, false, false, 1, 1, 0, 0, 6, 10},
    {"de", "German", false, false, false, 1, 1, 0, 0, 10, 0},
    {"el", "Greek", false, false, false, 0, 0, 0, 0, 10, 0},
    {"en", "English", false, false, false, 0, 0, 8, 0, 6, 10},
    {"es", "Spanish", false, false, false, 0, 0, 5, 0, 3, 10},
    {"et", "Estonian", false, false, false, 0, 0, 0, 0, 10, 0},
    {"fa", "Persian", false, true, false, 0, 0, 0, 0, 3, 10},
    {"fi", "Finnish", false, false, false, 0, 0, 0, 0, 10, 0},
    {"fil", "Filipino", false, false, false, 0, 0, 0, 0, 0, 10},
    {"fr", "French", false, false, false, 0, 0, 6, 0, 10, 10},
    {"gu", "Gujarati", false, false, false, 0, 0, 10, 0, 0, 10},
    {"he", "Hebrew", false, true, false, 0, 0, 0, 0, 10, 0},
    {"hi", "Hindi", false, false, false, 0, 0, 10, 0, 0, 10},
    {"hr", "Croatian", false, false, false, 0, 0, 0, 0, 0, 10},
    {"hu", "Hungarian", false, false, false, 0, 0, 0, 0, 0, 10},
    {"id", "Indonesian", false, false, false, 0, 0, 0, 0, 0, 10},
    {"it", "Italian", false, false, false, 0, 0, 5, 0, 4, 10},
    {"ja", "Japanese", true, false, false, 0, 0, 0, 0, 10, 10},
    {"kn", "Kannada", false, false, false, 0, 0, 8, 0, 6, 10},
    {"ko", "Korean", false, false, false, 0, 0, 0, 0, 10, 10},
    {"lt", "Lithuanian", false, false, false, 0, 0, 0, 0, 0, 10},
    {"lv", "Latvian", false, false, false, 0, 0, 0, 0, 10, 0},
    {"ml", "Malayalam", false, false, false, 0, 0, 8, 0, 6, 10},
    {"mr", "Marathi", false, false, false, 0, 0, 6, 0, 0, 10},
    {"ms", "Malay", false, false, false, 0, 0, 0, 0, 0, 10},
    {"nb", "Norwegian Bokmål", false, false, false, 1, 1, 0, 0, 6, 10},
    {"nl", "Dutch", false, false, false, 0, 0, 5, 0, 10, 0},
    {"pa", "Punjabi", false, false, false, 0, 0, 6, 0, 0, 10},
    {"pl", "Polish", false, false, false, 0, 0, 0, 0, 10, 0},
    {"pt", "Portuguese", false, false, false, 0, 0, 5, 0, 4, 10},
    {"ro", "Romanian", false, false, false, 0, 0, 0, 0, 4, 10},
    {"ru", "Russian", false, false, false, 0, 0, 0, 9, 10, 0},
    {"sk", "Slovak", false, false, false, 0, 0, 0, 0, 10, 0},
    {"sl", "Slovenian", false, false, false, 1, 1, 0, 0, 10, 0},
    {"sr", "Serbian (Cyrillic)", false, false, false, 0, 0, 0, 0, 0, 10},
    {"sv", "Swedish", false, false, false, 1, 1, 0, 0, 6, 10},
    {"sw", "Swahili", false, false, false, 0, 0, 0, 0, 0, 10},
    {"ta", "Tamil", false, false, false, 0, 0, 6, 0, 10, 0},
    {"te", "Telugu", false, false, false, 0, 0, 6, 0, 10, 0},
    {"th", "Thai", true, false, true, 0, 0, 0, 0, 10, 0},
    {"tr", "Turkish", false, false, false, 0, 0, 0, 0, 10, 10},
    {"uk", "Ukrainian", false, false, false, 0, 0, 0, 0, 10, 0},
    {"ur", "Urdu", false, true, false, 0, 0, 0, 0, 0, 10},
    {"vi", "Vietnamese", false, false, false, 0, 0, 0, 0, 0, 10},
    {"zh", "Chinese", true, false, false, 0, 0, 0, 0, 2, 10},
};
// clang-format on

// Languages whose word lists and examples are written in full. The others so far carry their
// flags and the words other rules fix; their remaining lists are still to be written, and each
// joins this set once it is.
const std::set<std::string> kComplete = {
    "ar", "de", "en", "es",  "fr", "it", "ja", "nl", "pt", "th", "zh",  // given in full
    "da", "nb", "sv", "fil", "id", "ms", "sw", "vi", "bn", "gu", "hi", "mr", "pa",
    "kn", "ml", "ta", "te",  "fa", "he", "ur", "ko", "bg", "cs", "hr", "pl", "ru",
    "sk", "sl", "sr", "uk",  "et", "fi", "hu", "lt", "lv", "ca", "el", "ro", "tr",
};

std::string lower(const std::string& text) {
    auto u = icu::UnicodeString::fromUTF8(text);
    u.toLower(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

// Pairs each list with its key in the JSON text. The pointers lead into l, so the language has to
// outlive the result; the callers here pass entries of table(). A list added here is also covered
// by the lower-case test and can be named in the fixed words. A list left out is checked by
// neither.
std::vector<std::pair<std::string, const Words*>> word_lists(const Language& l) {
    const auto& c = l.corrections;
    return {{"strong", &c.strong},
            {"weak", &c.weak},
            {"negations", &c.negations},
            {"standalone", &c.standalone},
            {"closedOnly", &c.closed_only},
            {"fillers", &c.fillers},
            {"falseFriends", &l.false_friends},
            {"stopwords", &l.stopwords},
            {"prepositions", &l.prepositions},
            {"weekdays", &l.closed.weekdays},
            {"months", &l.closed.months},
            {"relativeDays", &l.closed.relative_days},
            {"numbers", &l.closed.numbers},
            {"units", &l.closed.units},
            {"bullet", &l.lists.bullet},
            {"next", &l.lists.next},
            {"numberPrefix", &l.lists.number_prefix},
            {"ordinals", &l.lists.ordinals},
            {"plainOrdinals", &l.lists.plain_ordinals},
            {"numberWords", &l.lists.number_words}};
}

TEST(BuiltinLanguages, EveryTextReadsUnderItsListedCode) {
    const auto texts = builtin_texts();
    // Has to stop the test on a mismatch, because the loop indexes kRows by the position in texts.
    ASSERT_EQ(texts.size(), kRows.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(texts[i].code, kRows[i].code);
        const auto read = parse_language(texts[i].text);
        // Stops here on a failed read, since the next line looks into the result. The message
        // carries the parser's own error.
        ASSERT_TRUE(read) << texts[i].code << ": " << read.error();
        // The code is stored twice, beside the text and inside it, and the two must agree.
        EXPECT_EQ(read->code, texts[i].code);
    }
    EXPECT_EQ(table().size(), 50u);
}

TEST(BuiltinLanguages, FlagsAndListSizesMatchTheLanguageTable) {
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.code);
        const Language& l = table().at(row.code);
        EXPECT_EQ(l.name, row.name);
        // The reviewed flag and the separators are expected to be the same for each built-in
        // language, so Row has no column for them.
        EXPECT_FALSE(l.reviewed);
        EXPECT_EQ(l.separators, "");
        EXPECT_EQ(l.spaceless, row.spaceless);
        EXPECT_EQ(l.rtl, row.rtl);
        EXPECT_EQ(l.space_separator, row.space_separator);
        // The false friends are read out of the cue lists, but never out of closedOnly.
        EXPECT_EQ(l.corrections.closed_only.size(), row.closed_only);
        EXPECT_EQ(l.false_friends.size(), row.false_friends);
        // These three sizes are checked whether or not the language is complete, because their
        // words are fixed by FixedWordsArePresent. Bulgarian has six prepositions here and six
        // there, Russian nine and nine, so an extra word fails here and a missing one there.
        EXPECT_EQ(l.prepositions.size(), row.prepositions);

        const std::vector<std::pair<const Words*, std::size_t>> sized = {{&l.stopwords, row.stopwords},
                                                                         {&l.lists.ordinals, row.ordinals},
                                                                         {&l.lists.plain_ordinals, row.plain_ordinals}};
        const bool complete = kComplete.contains(row.code);
        // A language outside kComplete may leave one of these lists empty, but a list that has
        // words must have its full size. A half-filled list fails either way.
        for (const auto& [list, size] : sized) {
            if (complete) {
                EXPECT_EQ(list->size(), size);
            } else {
                EXPECT_TRUE(list->empty() || list->size() == size);
            }
        }
        if (!complete) continue;

        // Lists that every language fills.
        const auto& c = l.corrections;
        // The weak cues are left out of this loop because one language has none, and the number
        // words because their exact count is checked below.
        for (const Words* list : {&c.strong, &c.negations, &c.standalone, &c.fillers, &l.closed.weekdays,
                                  &l.closed.months, &l.closed.relative_days, &l.closed.numbers, &l.closed.units,
                                  &l.lists.bullet, &l.lists.next, &l.lists.number_prefix})
            EXPECT_FALSE(list->empty());
        // Italian is the one language without weak cues; the comparison of two truth values also
        // fails if Italian gains some or another language loses its own. The code is made a
        // std::string because comparing the bare pointer with a literal would compare addresses.
        EXPECT_EQ(c.weak.empty(), std::string(row.code) == "it");
        // Ten words in each complete language, none more or fewer.
        EXPECT_EQ(l.lists.number_words.size(), 10u);
        // Two to five worked examples of each kind.
        for (const std::size_t examples :
             {l.tests.correction.size(), l.tests.no_correction.size(), l.tests.list.size(), l.tests.no_list.size()}) {
            EXPECT_GE(examples, 2u);
            EXPECT_LE(examples, 5u);
        }
    }
}

// Works on the raw text, because a parsed Language no longer shows which keys were written or in
// what order.
TEST(BuiltinLanguages, TextsKeepTheRecordFormExactly) {
    const std::vector<std::string> keys = {"code",         "name",           "reviewed",    "spaceless",    "rtl",
                                           "separators",   "spaceSeparator", "corrections", "falseFriends", "stopwords",
                                           "prepositions", "closed",         "lists",       "tests"};
    for (const auto& builtin : builtin_texts()) {
        SCOPED_TRACE(builtin.code);
        const auto json = core::base::parse_strict(builtin.text);
        ASSERT_TRUE(json);
        std::vector<std::string> expected = keys;
        // The prepositions key is written just where the list has words, and those are the two
        // rows with a count above zero. A language that gains prepositions has to be named here
        // too.
        if (builtin.code != "bg" && builtin.code != "ru") std::erase(expected, "prepositions");
        std::vector<std::string> found;
        for (const auto& [key, value] : json->items()) found.push_back(key);
        // Comparing the vectors checks the order as well as the presence of the keys, so a moved
        // key fails like a missing one.
        EXPECT_EQ(found, expected);
        // The counts match the lists named in word_lists: six under corrections, from strong to
        // fillers, five under closed, from weekdays to units, and six under lists, from bullet to
        // numberWords. The four under tests are the kinds of examples. A new key has to be counted
        // here.
        EXPECT_EQ(json->at("corrections").size(), 6u);
        EXPECT_EQ(json->at("closed").size(), 5u);
        EXPECT_EQ(json->at("lists").size(), 6u);
        EXPECT_EQ(json->at("tests").size(), 4u);
    }
}

TEST(BuiltinLanguages, WordEntriesAreLowerCaseAndListsHoldAtMostTen) {
    for (const auto& [code, l] : table()) {
        for (const auto& [name, list] : word_lists(l)) {
            for (const auto& word : *list) {
                // An entry that changes when lowered was written with a capital. Scripts without
                // case pass unchanged.
                EXPECT_EQ(word, lower(word)) << code << " " << name;
                EXPECT_FALSE(word.empty()) << code << " " << name;
                // Entries may be phrases such as "demek istedim", so single spaces are fine; two
                // in a row are not.
                EXPECT_EQ(word.find("  "), std::string::npos) << code << " " << name << ": " << word;
            }
        }
        // Languages that are not complete are held to this limit as well, since the loop runs over
        // the whole table.
        EXPECT_LE(l.lists.ordinals.size(), 10u) << code;
        EXPECT_LE(l.lists.plain_ordinals.size(), 10u) << code;
        EXPECT_LE(l.lists.number_words.size(), 10u) << code;
    }
}

// The characters that do not show in print: the zero-width non-joiner inside Persian words, and
// the right-to-left mark in front of every list line of a right-to-left language.
TEST(BuiltinLanguages, InvisibleMarksAreInPlace) {
    // Written as escapes and joined to the words below, so that a reader can see where the mark
    // stands and an editor cannot drop it unnoticed.
    const std::string zwnj = "\u200c";
    const std::string rlm = "\u200f";
    const Language& fa = table().at("fa");
    const auto& weekdays = fa.closed.weekdays;
    EXPECT_NE(std::find(weekdays.begin(), weekdays.end(), "سه" + zwnj + "شنبه"), weekdays.end());
    ASSERT_FALSE(fa.tests.correction.empty());
    EXPECT_EQ(fa.tests.correction[0].expected, "ما سه" + zwnj + "شنبه، می" + zwnj + "آییم.");

    for (const auto& [code, l] : table()) {
        for (const auto& example : l.tests.list) {
            std::size_t start = 0;
            // Splits the text at line breaks. The last line has no break, so find gives npos and
            // min turns it into the text's size. For "ab\ncd", five bytes long, the lines are 0 to
            // 2 and 3 to 5; start then becomes 6 and the loop ends. An empty text gives one empty
            // line, which is skipped below.
            while (start <= example.expected.size()) {
                const auto end = std::min(example.expected.find('\n', start), example.expected.size());
                const std::string line = example.expected.substr(start, end - start);
                const bool marked = line.starts_with(rlm);
                // An item line starts with a hyphen or an ASCII digit once the mark is taken off.
                // The mark is several bytes long in UTF-8, so its own size is cut, not one
                // character.
                const bool item = (marked ? line.substr(rlm.size()) : line).find_first_of("-0123456789") == 0;
                // Intro lines carry no mark; item lines carry one exactly when the language is rtl.
                if (item || marked) {
                    // Fails for an item without the mark in a right-to-left language, and for a
                    // marked line of any kind in the others.
                    EXPECT_EQ(marked, l.rtl) << code << ": " << line;
                }
                start = end + 1;
            }
        }
    }
    // One text is compared in full, so the mark is also shown to stand before the number and not
    // after it.
    EXPECT_EQ(table().at("ar").tests.list.at(0).expected, rlm + "1. شراء الحليب.\n" + rlm + "2. شراء الخبز.");
}

// Words that other rules of the system rely on, in languages whose lists are otherwise still to
// be written as well as in the complete ones.
TEST(BuiltinLanguages, FixedWordsArePresent) {
    struct Fixed {
        const char* code;
        // Has to be one of the names given by word_lists, which are the JSON keys and not the
        // field names.
        const char* list;
        Words words;
    };
    const std::vector<Fixed> fixed = {
        {"de", "closedOnly", {"also"}},
        {"de", "falseFriends", {"also"}},
        {"da", "closedOnly", {"altså"}},
        {"da", "falseFriends", {"altså"}},
        {"nb", "closedOnly", {"altså"}},
        {"nb", "falseFriends", {"altså"}},
        {"sv", "closedOnly", {"alltså"}},
        {"sv", "falseFriends", {"alltså"}},
        {"sl", "closedOnly", {"oziroma"}},
        {"sl", "falseFriends", {"oziroma"}},
        {"bg", "prepositions", {"в", "във", "с", "със", "к", "към"}},
        {"ru", "prepositions", {"в", "во", "с", "со", "о", "об", "обо", "к", "ко"}},
        {"th", "strong", {"ขอแก้เป็น", "แก้เป็น", "พูดผิด", "ที่จริง"}},
        {"th", "weak", {"จริงๆ แล้ว"}},
        {"zh", "ordinals", {"首先", "其次"}},
        {"zh", "numberPrefix", {"第"}},
        {"zh", "bullet", {"新项目符号"}},
        {"zh", "strong", {"我是说"}},
        {"tr", "strong", {"demek istedim"}},
        {"tr", "negations", {"ıı", "hayır"}},
        {"tr", "numberPrefix", {"madde"}},
        {"tr", "bullet", {"madde işareti"}},
        {"ko", "numberPrefix", {"번호"}},
        {"bg", "standalone", {"не"}},
        {"el", "strong", {"εννοώ"}},
        {"hi", "strong", {"मेरा मतलब"}},
        {"hi", "numbers", {"तीन", "चार"}},
        {"fa", "standalone", {"نه"}},
        {"fa", "weekdays", {"دوشنبه", "سه\u200cشنبه"}},
    };
    // Only the presence of each word is checked. The lists may hold more words, and in any order.
    for (const auto& f : fixed) {
        const Language& l = table().at(f.code);
        const Words* list = nullptr;
        for (const auto& [name, words] : word_lists(l))
            if (name == f.list) list = words;
        // A name that word_lists does not know leaves the pointer null, so a misspelled row stops
        // the test and does not pass unnoticed.
        ASSERT_NE(list, nullptr) << f.list;
        for (const auto& word : f.words) {
            EXPECT_NE(std::find(list->begin(), list->end(), word), list->end())
                << f.code << " " << f.list << ": " << word;
        }
    }
    // The Thai cue set is exactly the one that its spaceless cue pattern is built from.
    const auto& th = table().at("th").corrections;
    // A set, so neither the order nor the list a cue stands in matters here. The fillers are not
    // part of it.
    std::set<std::string> cues;
    for (const Words* list : {&th.strong, &th.weak, &th.negations, &th.standalone, &th.closed_only})
        cues.insert(list->begin(), list->end());
    // Ten cues, compared as a whole: unlike the fixed words above, an added cue fails as well as a
    // missing one, so a change to the Thai lists has to be made here too.
    EXPECT_EQ(cues, (std::set<std::string>{"จริงๆ แล้ว", "ขอแก้เป็น", "ที่จริง", "แก้เป็น", "พูดผิด", "เดี๋ยว", "ขอโทษ", "เอ่อ",
                                           "เอ๊ะ", "ไม่"}));
    // The false friend of German is gone from its cue lists after reading.
    const auto& de = table().at("de").corrections;
    // closedOnly is not in this loop because "also" must stay there, as the fixed words above
    // demand. The parser takes the word out of these four lists alone among the five.
    for (const Words* list : {&de.strong, &de.weak, &de.negations, &de.standalone})
        EXPECT_EQ(std::find(list->begin(), list->end(), "also"), list->end());
}

}  // namespace
}  // namespace velto::core::languages
