#include "core/dictionary/dictionary.h"

#include <gtest/gtest.h>

#include "core/base/log.h"
#include "tests/support/log_capture.h"
#include "tests/support/store_rig.h"

namespace velto::core::dictionary {
namespace {

using core::service::DictionaryEntry;

DictionaryEntry entry(std::string type, std::string phrase, std::vector<std::string> effects) {
    DictionaryEntry e;
    e.id = "id";
    e.type = std::move(type);
    e.sourcePhrase = std::move(phrase);
    e.effects = std::move(effects);
    return e;
}

const std::string kHint = "transcription_hint";
const std::string kFix = "post_transcription_correction";

TEST(DictionaryBuild, EntriesGiveHintsAndPairs) {
    auto kellerman = entry("custom_word", " Kellerman ", {kHint});
    kellerman.heardAs = {"keller man", " ", "Kellerman"};
    EXPECT_EQ(from_entries({kellerman}),
              (Dictionary{{{"Kellerman", "default"}}, {{"keller man", "Kellerman", "default", false}}}));

    auto gonna = entry("phrase", "gonna", {kFix});
    gonna.replacementPhrase = "going to";
    gonna.heardAs = {"gunna"};
    gonna.caseSensitive = true;
    gonna.language = "en";
    EXPECT_EQ(from_entries({gonna}),
              (Dictionary{{}, {{"gonna", "going to", "en", true}, {"gunna", "going to", "en", true}}}));

    for (std::optional<std::string> replacement :
         {std::optional<std::string>{}, std::optional<std::string>{""}, std::optional<std::string>{" \t"}}) {
        auto e = gonna;
        e.replacementPhrase = replacement;
        EXPECT_EQ(from_entries({e}), Dictionary{});
    }
    auto same = gonna;
    same.replacementPhrase = " gonna";
    EXPECT_EQ(from_entries({same}), (Dictionary{{}, {{"gunna", "gonna", "en", true}}}));

    // Both effects: hint and heard-text pairs first, then the correction pairs.
    auto both = entry("custom_word", "Velto", {kFix, kHint});
    both.replacementPhrase = "VELTO";
    both.heardAs = {"felto"};
    EXPECT_EQ(from_entries({both}), (Dictionary{{{"Velto", "default"}},
                                                {{"felto", "Velto", "default", false},
                                                 {"Velto", "VELTO", "default", false},
                                                 {"felto", "VELTO", "default", false}}}));
    // Another type with the hint effect: the hint, no heard-text pairs.
    auto other = both;
    other.type = "phrase";
    other.effects = {kHint};
    EXPECT_EQ(from_entries({other}), (Dictionary{{{"Velto", "default"}}, {}}));
}

TEST(DictionaryBuild, PersonalEntriesFirstAndLanguagesKeptAsGiven) {
    auto a = entry("phrase", "a", {kHint});
    a.scope = "workspace";
    auto b = entry("phrase", "b", {kHint});
    b.scope = "User";
    b.language = "";
    auto c = entry("phrase", "c", {kHint});
    c.scope = "user";
    c.language = "DE";
    auto d = entry("phrase", "d", {kHint});
    d.scope = "user";
    EXPECT_EQ(from_entries({a, b, c, d}).hints,
              (std::vector<Hint>{{"c", "DE"}, {"d", "default"}, {"a", "default"}, {"b", "default"}}));
    EXPECT_EQ(hints_for_language(from_entries({c}), "de"), std::vector<std::string>{"c"});
}

TEST(DictionaryHints, CountAndCharacterBudget) {
    Dictionary many;
    for (int i = 0; i < 45; ++i) many.hints.push_back({"w" + std::to_string(i), "default"});
    auto chosen = hints_for_language(many, "en");
    ASSERT_EQ(chosen.size(), 40u);
    EXPECT_EQ(chosen.back(), "w39");

    Dictionary long_ones;
    for (char c : std::string("abcde")) long_ones.hints.push_back({std::string(100, c), "default"});
    long_ones.hints.insert(long_ones.hints.begin() + 4, {"short", "default"});  // after the fourth: never looked at
    EXPECT_EQ(hints_for_language(long_ones, std::nullopt).size(), 3u);

    // Characters, not bytes: each phrase is 98 characters (195 bytes), so four fit exactly.
    Dictionary wide;
    for (int i = 0; i < 4; ++i) {
        std::string phrase;
        for (int j = 0; j < 97; ++j) phrase += "é";
        phrase += std::to_string(i);
        wide.hints.push_back({phrase, "default"});
    }
    EXPECT_EQ(hints_for_language(wide, std::nullopt).size(), 4u);

    Dictionary mixed{{{"same", "en"}, {"same", "default"}, {"skip", "fr"}, {"next", "EN"}, {"no", "en-us"}}, {}};
    EXPECT_EQ(hints_for_language(mixed, "en"), (std::vector<std::string>{"same", "next"}));
    EXPECT_EQ(hints_for_language(mixed, std::nullopt), (std::vector<std::string>{"same", "skip", "next", "no"}));
}

struct PairCase {
    const char* name;
    std::vector<Pair> pairs;
    std::string input;
    std::optional<std::string> language;
    std::string expected;
};

TEST(DictionaryPairs, TableOfCases) {
    const Pair cat{"cat", "dog", "default", false};
    const std::vector<PairCase> cases = {
        {"case folded", {{"teh", "the", "default", false}}, "Teh cat", "en", "the cat"},
        {"exact case", {{"teh", "the", "default", true}}, "Teh teh", "en", "Teh the"},
        {"word bounds",
         {cat},
         "cats cat_food cat2 cat\u0301 cat. (cat)",
         "en",
         "cats cat_food cat2 cat\u0301 dog. (dog)"},
        {"bound after a letter of another script",
         {cat},
         "\u00e9cat cat\u00e9 \u0434cat",
         "en",
         "\u00e9cat cat\u00e9 \u0434cat"},
        {"overlap retried", {{"aa", "b", "default", false}}, "aaa", std::nullopt, "aaa"},
        {"two matches", {{"aa", "b", "default", false}}, "aa aa", std::nullopt, "b b"},
        {"later match after a refused one", {{"ab", "X", "default", false}}, "aab ab", std::nullopt, "aab X"},
        {"pairs chain", {{"a", "b", "default", false}, {"b", "c", "default", false}}, "a", std::nullopt, "c"},
        {"no rescan of own output", {{"a", "a a", "default", false}}, "a", std::nullopt, "a a"},
        {"white space in from",
         {{" new \t york  ", "New York", "default", false}},
         "NEW YORK, new  york, new\nyork",
         "en",
         "New York, new  york, new\nyork"},
        {"blank from", {{" \t", "x", "default", false}}, "a b", std::nullopt, "a b"},
        {"meta characters literal",
         {{"c++ (v2)", "C++", "default", false}},
         "use c++ (v2) now",
         std::nullopt,
         "use C++ now"},
        {"matched text", {{"memo", "[$&]", "default", false}}, "Memo list", std::nullopt, "[Memo] list"},
        {"dollar", {{"usd", "$$", "default", false}}, "5 usd", std::nullopt, "5 $"},
        {"before and after", {{"b", "<$`|$'>", "default", false}}, "a b c", std::nullopt, "a <a | c> c"},
        {"others as written", {{"x", "$1 $x $", "default", false}}, "x", std::nullopt, "$1 $x $"},
        {"languages",
         {{"a", "1", "EN", false}, {"b", "2", "default", false}, {"c", "3", "en-us", false}},
         "a b c",
         "en",
         "1 2 c"},
        {"every language when none asked",
         {{"a", "1", "EN", false}, {"c", "3", "en-us", false}},
         "a c",
         std::nullopt,
         "1 3"},
        {"no pair applies", {{"zz", "y", "fr", false}}, "zz", "de", "zz"},
    };
    for (const auto& c : cases) {
        Dictionary d{{}, c.pairs};
        EXPECT_EQ(apply_pairs(d, c.input, c.language), c.expected) << c.name;
    }
}

TEST(DictionaryPairs, GrowthLimit) {
    velto::test::LogCapture capture;
    const std::string warning = "dictionary: the corrections would make the text far longer; it is left as it was";
    Dictionary fits{{}, {{"x", std::string(1028, 'y'), "default", false}}};
    EXPECT_EQ(apply_pairs(fits, "x", std::nullopt), std::string(1028, 'y'));
    EXPECT_FALSE(capture.contains(warning));

    Dictionary over{{}, {{"x", std::string(1029, 'y'), "default", false}}};
    EXPECT_EQ(apply_pairs(over, "x", std::nullopt), "x");
    EXPECT_TRUE(capture.contains(warning));

    // The first pair fits, the second does not: the input comes back, not the first pair's output.
    Dictionary second{{}, {{"a", "b", "default", false}, {"b", std::string(1029, 'z'), "default", false}}};
    EXPECT_EQ(apply_pairs(second, "a", std::nullopt), "a");
    // Substitutions count: "$'" of a long text is refused without building it.
    const std::string text = "q " + std::string(1000, 'r');
    Dictionary echo{{}, {{"q", "$'$'$'$'$'", "default", false}}};
    EXPECT_EQ(apply_pairs(echo, text, std::nullopt), text);
    for (const auto& r : capture.records()) {
        if (r.message == warning) {
            EXPECT_EQ(r.target, "velto_core::dictionary");
        }
    }
}

TEST(DictionaryStoredForm, CompactFixedOrderAndStrictReading) {
    Dictionary d{{{"Quote \" and é", "default"}}, {{"a\tb", "c\\d", "DE", true}}};
    const std::string stored = to_stored_json(d);
    EXPECT_EQ(stored, R"({"hints":[{"phrase":"Quote \" and é","language":"default"}],)"
                      R"("pairs":[{"from":"a\tb","to":"c\\d","language":"DE","case_sensitive":true}]})");
    EXPECT_EQ(from_stored_json(stored), d);
    EXPECT_EQ(from_stored_json(to_stored_json(Dictionary{})), Dictionary{});
    EXPECT_EQ(from_stored_json(R"( {"x":[1],"pairs":[],"hints":[{"language":"en","phrase":"p","more":{}}]} )"),
              (Dictionary{{{"p", "en"}}, {}}));
    for (const char* bad :
         {"{}", R"({"hints":[]})", R"({"hints":[],"pairs":[{"from":"a","to":"b","language":"en"}]})",
          R"({"hints":[],"pairs":[],"hints":[]})", R"({"hints":[],"pairs":[]} x)",
          R"({"hints":[{"phrase":1,"language":"en"}],"pairs":[]})", R"({"hints":null,"pairs":[]})", "[]", ""})
        EXPECT_EQ(from_stored_json(bad), std::nullopt) << bad;
}

class DictionaryCacheTest : public ::testing::Test {
protected:
    using Op = test::FaultyFileOps::Op;
    test::StoreRig rig;
    store::ReadStore& store = *rig.store;
    DictionaryCache cache{rig.store};
    const Dictionary ann{{{"Ann", "default"}}, {}};
    const Dictionary bob{{}, {{"bob", "Bob", "en", false}}};
    const std::string file = store::file_name_for("dictionary");

    void put_body(const std::string& body) {
        ASSERT_TRUE(store.put(*store.owner(), {"dictionary", 200, "application/json", body, 1}));
    }
    std::size_t gets() const { return rig.ops.count(Op::Read, file); }
};

TEST_F(DictionaryCacheTest, LoadsOncePerPersonAndFollowsTheStoreOwner) {
    EXPECT_EQ(load(cache), Dictionary{});
    EXPECT_EQ(gets(), 0u);  // nobody, and the cache belongs to nobody

    rig.open_for("ann");
    put_body(to_stored_json(ann));
    EXPECT_EQ(load(cache), ann);
    EXPECT_EQ(load(cache), ann);
    EXPECT_EQ(gets(), 1u);

    store.drop_owner();
    EXPECT_EQ(load(cache), Dictionary{});
    rig.open_for("ann");  // ann's records stayed on disk while nobody was signed in
    EXPECT_EQ(load(cache), ann);
    rig.open_for("bob");                   // another person: ann's store is wiped
    EXPECT_EQ(load(cache), Dictionary{});  // bob has no record
    put_body(to_stored_json(bob));
    EXPECT_EQ(load(cache), Dictionary{});  // cached until a save or a change of person
    store.drop_owner();
    EXPECT_EQ(load(cache), Dictionary{});
    EXPECT_EQ(gets(), 3u);
}

TEST_F(DictionaryCacheTest, UnreadableRecordGivesAnEmptyDictionaryThatStaysCached) {
    rig.open_for("ann");
    put_body(R"({"hints":[]})");
    EXPECT_EQ(load(cache), Dictionary{});
    EXPECT_EQ(load(cache), Dictionary{});
    EXPECT_EQ(gets(), 1u);
    EXPECT_EQ(store.get("dictionary")->body, R"({"hints":[]})");  // left for the next save

    save(cache, "ann", ann, 42);
    EXPECT_EQ(load(cache), ann);
    EXPECT_EQ(gets(), 2u);  // the check above; the load came from the cache
    const auto record = store.get("dictionary");
    ASSERT_TRUE(record);
    EXPECT_EQ(*record, (store::Stored{"dictionary", 200, "application/json", to_stored_json(ann), 42}));
}

TEST_F(DictionaryCacheTest, SaveThatTheStoreRefusesChangesNothing) {
    rig.open_for("ann");
    put_body(to_stored_json(ann));
    EXPECT_EQ(load(cache), ann);

    save(cache, "bob", bob, 1);  // the store is open for ann
    EXPECT_EQ(load(cache), ann);
    rig.ops.fail(Op::Rename, file.substr(0, 64));
    save(cache, "ann", bob, 2);
    EXPECT_EQ(load(cache), ann);
    EXPECT_EQ(store.get("dictionary")->body, to_stored_json(ann));

    rig.open_for("bob");
    EXPECT_EQ(load(cache), Dictionary{});  // nothing of bob's was written

    rig.ops.heal();
    save(cache, "bob", Dictionary{}, 3);  // an empty dictionary is written too
    EXPECT_EQ(store.get("dictionary")->body, R"({"hints":[],"pairs":[]})");
}

}  // namespace
}  // namespace velto::core::dictionary
