/*
 * Checks how spoken list cues such as "bullet point" or "point one" are found in dictated text and
 * turned into lines that start with a dash or a number. The checks follow the data: word entries
 * become a regex, find_cues reports the byte ranges of cues for the given language records,
 * at_boundary tells whether a position opens a clause, and format_lists rewrites the text or
 * returns it unchanged. The faster cue search is also compared with a reference that runs all
 * searches. The cases share only the language table, which they read and do not change.
 */
#include "core/text/spoken_lists.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/unicode.h"
#include "tests/support/language_examples.h"

namespace velto::core::text {
namespace {

// The constructor of this namespace-scope object does the registering, so no test here has to call
// anything. The lambda gives format_lists the text and codes signature that List examples are run
// with.
const test::ExampleFunctionRegistration list_examples(test::ExampleKind::List,
                                                      [](const std::string& text,
                                                         const std::vector<std::string>& codes) {
                                                          return format_lists(text, codes);
                                                      });

// An empty code list stands for all built-in languages, which the comparison of the two searches
// relies on. The result holds plain pointers, so it borrows the records and does not own them.
std::vector<const languages::Language*> records(std::vector<std::string> codes) { return languages::for_codes(codes); }

TEST(SpokenListCues, PatternOfTheEnglishNextWords) {
    // Longer phrases come first because a regex alternation takes the first branch that matches,
    // not the longest. Blanks in a phrase become a run of white space or hyphens, so "next-item"
    // matches too, and each i also accepts the dotted capital.
    EXPECT_EQ(list_pattern(languages::table().at("en").lists.next),
              "next[\\s\\-]+l[iİ]st[\\s\\-]+[iİ]tem|new[\\s\\-]+l[iİ]st[\\s\\-]+[iİ]tem|l[iİ]st[\\s\\-]+[iİ]tem|"
              "next[\\s\\-]+[iİ]tem|new[\\s\\-]+[iİ]tem");
    // Pieces are trimmed and blank ones dropped: the four pieces here are " 一 ", "いち", "" and "
    // ", and two survive.
    EXPECT_EQ(split_alternatives(" 一 |いち||  "), (std::vector<std::string>{"一", "いち"}));
    // Entries made only of separators and blanks must give an empty pattern, not one with empty
    // branches, since an empty branch would match at every position.
    EXPECT_EQ(list_pattern(std::vector<std::string>{"|", " "}), "");
}

// Every list word of every language, in lower case, upper case and with the Turkish dotted capital
// I (a number prefix also with the number right after it), each in a text of its own: the cues
// found are those that running every search finds, for the word's language alone and, for a
// sample of the texts, with every built-in language.
TEST(SpokenListCues, SkippingSearchesWhoseWordsAreAbsentChangesNoAnswer) {
    const auto every = records({});
    // The count of cues guards against a vacuous pass: two searches that both found nothing would
    // agree on every text.
    std::size_t found = 0, texts = 0;
    for (const languages::Language* language : every) {
        // An array of one pointer lets the same call take a single language here and the whole
        // list in the sample below.
        const languages::Language* one[] = {language};
        const auto& lists = language->lists;
        for (const auto* entries :
             {&lists.next, &lists.bullet, &lists.number_prefix, &lists.ordinals, &lists.plain_ordinals}) {
            // The lists are told apart by address, not content, so the check holds even if two
            // lists had equal words.
            const bool prefix = entries == &lists.number_prefix;
            for (const auto& entry : *entries)
                for (const auto& word : split_alternatives(entry)) {
                    // Upper casing leaves a plain capital I, and each one is then replaced by the
                    // dotted capital: "list item" becomes "LIST ITEM" and then "LİST İTEM". The
                    // replacement is two bytes, neither of them an ASCII I, so searching again
                    // from the same index moves on and the loop ends.
                    std::string dotted = base::to_upper(word);
                    for (std::size_t i = 0; (i = dotted.find('I', i)) != std::string::npos;)
                        dotted.replace(i, 1, "\u0130");
                    std::vector<std::string> lines;
                    for (const std::string& form : {word, base::to_upper(word), dotted}) {
                        // The comma after the word matters, since a plain ordinal counts as a cue
                        // only with punctuation behind it. A number prefix needs a number to be a
                        // cue at all, hence the 2.
                        lines.push_back("Intro: " + form + (prefix ? " 2, milk." : ", milk."));
                        if (prefix) lines.push_back("Intro: " + form + "2, milk.");
                    }
                    for (const auto& text : lines) {
                        const auto alone = find_cues(text, one);
                        // Whole cue lists are compared, so a skipped search may change neither the
                        // cues nor their order.
                        EXPECT_EQ(alone, detail::find_cues_searching_everything(text, one)) << text;
                        found += alone.size();
                        // Searching with all languages costs far more than with one, so only texts
                        // 0, 40, 80 and so on are checked that way. The counter runs across
                        // languages, which spreads the sample over all of them.
                        if (texts++ % 40 == 0) {
                            EXPECT_EQ(find_cues(text, every), detail::find_cues_searching_everything(text, every))
                                << text;
                        }
                    }
                }
        }
    }
    EXPECT_GT(found, 3000u);
}

TEST(SpokenListCues, AtBoundary) {
    // Offsets are bytes. Blanks before the offset are passed over, and what stands before them
    // must be the start of the text, punctuation, a line break or a dash; after "and " the answer
    // is false. In the last case the dash takes bytes 5 to 7, so 8 is the position right behind
    // it.
    const std::tuple<std::string, std::size_t, bool> cases[] = {
        {"second", 0, true},         {"  \tsecond", 3, true},    {"milk.  second", 7, true}, {"and second", 4, false},
        {"milk,\n second", 7, true}, {"milk\n second", 6, true}, {"milk — second", 8, true},
    };
    for (const auto& [text, offset, expected] : cases) EXPECT_EQ(at_boundary(text, offset), expected) << text;
}

// Expected ranges are half open and in bytes. In "Shopping list bullet point milk" the cue starts
// at 14, after "Shopping list ", and ends at 26, twelve bytes later.
struct CueCase {
    const char* text;
    std::vector<std::string> codes;
    // kind, number (Numbered only), start, end, plain ordinal
    std::vector<std::tuple<CueKind, unsigned, std::size_t, std::size_t, bool>> cues;
};

TEST(SpokenListCues, FindsCuesAndOnlyCues) {
    using K = CueKind;
    const std::string zh_ordinals = "第一，买牛奶。第二，买鸡蛋。";
    // Near misses matter as much as hits. "First time" has no punctuation after the ordinal, "And
    // second," does not open a clause, a closing "Third" has nothing after it, "point 11" is above
    // ten, and "第一百个" only begins like an ordinal. Non-ASCII letters widen the ranges: "第一" is 0
    // to 6, and "MADDE İŞARETİ" ends at 16 because three of its letters take two bytes.
    const CueCase cases[] = {
        {"Shopping list bullet point milk bullet point eggs",
         {"en"},
         {{K::Bullet, 0, 14, 26, false}, {K::Bullet, 0, 32, 44, false}}},
        {"Bullet-point milk, BULLET   POINT eggs",
         {"en"},
         {{K::Bullet, 0, 0, 12, false}, {K::Bullet, 0, 19, 33, false}}},
        {"First, buy milk. First time. And second, eggs. Third", {"en"}, {{K::Numbered, 1, 0, 5, true}}},
        {"Point one, point 10, point 11, number 1",
         {"en"},
         {{K::Numbered, 1, 0, 9, false}, {K::Numbered, 10, 11, 19, false}, {K::Numbered, 1, 31, 39, false}}},
        {"next bullet milk next item eggs", {"en"}, {{K::Bullet, 0, 0, 11, false}, {K::Next, 0, 17, 26, false}}},
        {"第一，买牛奶。第二，买鸡蛋。", {"zh"}, {{K::Numbered, 1, 0, 6, false}, {K::Numbered, 2, 21, 27, false}}},
        {"第一百个", {"zh"}, {}},
        {"我们是第二次来这里。", {"zh"}, {}},
        {"最初に、牛乳を買う。次に、卵を買う。",
         {"ja"},
         {{K::Numbered, 1, 0, 9, false}, {K::Numbered, 2, 30, 36, false}}},
        {"MADDE İŞARETİ süt", {"tr"}, {{K::Bullet, 0, 0, 16, false}}},
        {"MADDE İKİ süt", {"tr"}, {{K::Numbered, 2, 0, 11, false}}},
        {"Punkt eins, Milch. Erstens, Brot",
         {"de", "en"},
         {{K::Numbered, 1, 0, 10, false}, {K::Numbered, 1, 19, 26, false}}},
        {"", {"en"}, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::tuple<CueKind, unsigned, std::size_t, std::size_t, bool>> found;
        // The number has a meaning only for Numbered cues, so it is replaced by 0 for the other
        // kinds before comparing.
        for (const auto& cue : find_cues(c.text, records(c.codes)))
            found.emplace_back(cue.kind, cue.kind == K::Numbered ? cue.number : 0, cue.start, cue.end,
                               cue.plain_ordinal);
        EXPECT_EQ(found, c.cues) << c.text;
    }
}

TEST(SpokenListCues, CarryTheirLanguage) {
    // Language and direction travel with each cue because a text may mix languages, and the
    // formatter needs them to write that item.
    auto cues = find_cues("Punkt eins, Milch. Erstens, Brot", records({"de"}));
    ASSERT_EQ(cues.size(), 2u);
    EXPECT_EQ(cues[0].language, "de");
    EXPECT_FALSE(cues[0].rtl);
    cues = find_cues("أولاً، شراء الحليب.", records({"ar"}));
    ASSERT_EQ(cues.size(), 1u);
    EXPECT_TRUE(cues[0].rtl);
    EXPECT_TRUE(find_cues("bullet point milk", std::vector<const languages::Language*>{}).empty());
    // A record with no words at all must find nothing. Its patterns are empty, and an empty regex
    // would otherwise match everywhere.
    languages::Language empty;
    const languages::Language* only_empty[] = {&empty};
    EXPECT_TRUE(find_cues("bullet point milk", only_empty).empty());
}

TEST(SpokenLists, FormatsOrLeavesUnchanged) {
    const std::tuple<std::string, std::vector<std::string>, std::string> cases[] = {
        // The English examples and counter-examples.
        {"Shopping list bullet point milk bullet point eggs", {"en"}, "Shopping list\n- Milk\n- Eggs"},
        {"First, buy milk. Second, buy eggs. Third, buy bread.", {"en"}, "1. Buy milk.\n2. Buy eggs.\n3. Buy bread."},
        {"Point one, call Anna. Point two, book the room.", {"en"}, "1. Call Anna.\n2. Book the room."},
        {"The first time was great and the second was even better.",
         {"en"},
         "The first time was great and the second was even better."},
        {"Hold on a second.", {"en"}, "Hold on a second."},
        {"Add point one percent to the total.", {"en"}, "Add point one percent to the total."},
        // Other languages, each with its own code, and every language when no code is given.
        {"Erstens, Milch kaufen. Zweitens, Brot holen.", {"de"}, "1. Milch kaufen.\n2. Brot holen."},
        {"Erstens, Milch kaufen. Zweitens, Brot holen.", {}, "1. Milch kaufen.\n2. Brot holen."},
        {"أولاً، شراء الحليب. ثانياً، شراء الخبز.", {"ar"}, "\u200F1. شراء الحليب.\n\u200F2. شراء الخبز."},
        {"首先，买牛奶。其次，买鸡蛋。", {"zh"}, "1. 买牛奶。\n2. 买鸡蛋。"},
        {"Madde bir, ilaç al. Madde iki, su iç.", {"tr"}, "1. İlaç al.\n2. Su iç."},
        // Bullets, next items, mixed markers.
        {"Shopping list bullet point milk", {"en"}, "Shopping list\n- Milk"},
        {"next item eggs", {"en"}, "next item eggs"},
        {"bullet point milk next item eggs", {"en"}, "- Milk\n- Eggs"},
        {"First, buy milk, next item, buy eggs", {"en"}, "1. Buy milk\n2. Buy eggs"},
        {"Firstly, milk. Point two, eggs. Next item, bread.", {"en"}, "1. Milk.\n2. Eggs.\n3. Bread."},
        {"bullet point milk point one eggs point two bread", {"en"}, "- Milk\n1. Eggs\n2. Bread"},
        // The numbered run: the last one wins, gaps break it, numbers stop at ten.
        {"point one milk point two eggs point one bread point two butter",
         {"en"},
         "point one milk point two eggs\n1. Bread\n2. Butter"},
        {"Point two, eggs. Point one, milk. Point two, bread.", {"en"}, "Point two, eggs.\n1. Milk.\n2. Bread."},
        {"Point one, call Anna. Point two, book the room. Point two, eat.",
         {"en"},
         "1. Call Anna.\n2. Book the room. Point two, eat."},
        {"Point one, call Anna. Point three, book the room.",
         {"en"},
         "Point one, call Anna. Point three, book the room."},
        {"point one a point two b point three c point four d point five e point six f point seven g point eight h "
         "point nine i point ten j next item k point eleven l",
         {"en"},
         "1. A\n2. B\n3. C\n4. D\n5. E\n6. F\n7. G\n8. H\n9. I\n10. J\n11. K point eleven l"},
        // Plain ordinals must open short items.
        {"First, I need milk. Second, I need eggs.", {"en"}, "First, I need milk. Second, I need eggs."},
        {"First, I'm buying milk. Second, eggs.", {"en"}, "First, I'm buying milk. Second, eggs."},
        {"First, buy milk and eggs and bread and butter today. Second, cook.",
         {"en"},
         "First, buy milk and eggs and bread and butter today. Second, cook."},
        {"First, buy milk. Wait. Second, buy eggs.", {"en"}, "First, buy milk. Wait. Second, buy eggs."},
        {"First, buy milk. Second, buy eggs. Then we go home and cook.",
         {"en"},
         "First, buy milk. Second, buy eggs. Then we go home and cook."},
        {"First, buy milk! Second, buy eggs.", {"en"}, "1. Buy milk!\n2. Buy eggs."},
        {"Premièrement, acheter du lait. Deuxièmement, acheter des œufs.",
         {"fr"},
         "1. Acheter du lait.\n2. Acheter des œufs."},
        // Item and intro endings.
        {"Point one: milk; point two: eggs and", {"en"}, "1. Milk\n2. Eggs"},
        {"bullet point bullet point eggs", {"en"}, "- Eggs"},
        {"point one milk point two", {"en"}, "1. Milk"},
        {"Shopping list, bullet point milk", {"en"}, "Shopping list\n- Milk"},
        {"Shopping list: bullet point milk", {"en"}, "Shopping list:\n- Milk"},
        {"Shopping list ,bullet point milk", {"en"}, "Shopping list \n- Milk"},
        // Nothing to do.
        {"", {"en"}, ""},
        {"bullet point milk", {"xx", "yy"}, "bullet point milk"},
    };
    // The comparison covers the full output, including the right-to-left mark before Arabic
    // numbers, the dotted capital in "İlaç", a trailing "and" dropped from the last item, and the
    // intro, which loses a comma but keeps a colon.
    for (const auto& [text, codes, expected] : cases) EXPECT_EQ(format_lists(text, codes), expected) << text;
}

}  // namespace
}  // namespace velto::core::text
