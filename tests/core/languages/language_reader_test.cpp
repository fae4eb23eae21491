/*
 * Parses JSON texts with parse_language and checks the resulting records: the object form against
 * the positional array form, unknown content that is passed over, texts that are refused, and two
 * steps applied after reading, the name default and the removal of false friends from cue lists. A
 * result tests true when it holds a record and otherwise carries a message in error(). Most tests
 * therefore assert success, printing that message, before they look inside the record. The tests
 * share no state and may run in any order.
 */
#include "core/languages/languages.h"

#include <gtest/gtest.h>

namespace velto::core::languages {
namespace {

using Words = std::vector<std::string>;

TEST(LanguageReader, ObjectAndArrayFormsGiveTheSameRecord) {
    // The case under "list" names "expected" before "input", so this text also shows that object
    // fields are matched by name and not by position.
    const auto object = parse_language(R"({
      "code": "xx", "name": "Example", "reviewed": false, "spaceless": true, "rtl": true,
      "separators": ";", "spaceSeparator": true,
      "corrections": {"strong": ["i mean"], "weak": ["actually"], "negations": ["no"],
                      "standalone": ["wait"], "closedOnly": ["so"], "fillers": ["well"]},
      "falseFriends": [], "stopwords": ["the"], "prepositions": ["in"],
      "closed": {"weekdays": ["monday"], "months": ["may"], "relativeDays": ["today"],
                 "numbers": ["one"], "units": ["pm"]},
      "lists": {"bullet": ["bullet point"], "next": ["next item"], "numberPrefix": ["point"],
                "ordinals": ["firstly"], "plainOrdinals": ["first"], "numberWords": ["one|1"]},
      "tests": {"correction": [{"input": "a, i mean b", "expected": "b"}], "noCorrection": ["c"],
                "list": [{"expected": "- x", "input": "bullet point x"}], "noList": ["d"]}
    })");
    // Values stand in the order in which the object above names its fields, and sub-records nest
    // the same way. The forms may be mixed: the list case here is an object inside an array, while
    // the correction case is a plain pair.
    const auto array = parse_language(R"(["xx", "Example", false, true, true, ";", true,
      [["i mean"], ["actually"], ["no"], ["wait"], ["so"], ["well"]],
      [], ["the"], ["in"],
      [["monday"], ["may"], ["today"], ["one"], ["pm"]],
      [["bullet point"], ["next item"], ["point"], ["firstly"], ["first"], ["one|1"]],
      [[["a, i mean b", "b"]], ["c"], [{"input": "bullet point x", "expected": "- x"}], ["d"]]])");
    // ASSERT and not EXPECT: the records are dereferenced below, which needs a successful parse.
    ASSERT_TRUE(object) << object.error();
    ASSERT_TRUE(array) << array.error();
    EXPECT_EQ(*object, *array);
    // Equality alone would also hold if both forms lost the same field, so some values are checked
    // directly as well.
    EXPECT_TRUE(object->spaceless && object->rtl && object->space_separator);
    // The reader keeps "one|1" as a single text and does not split it at the bar.
    EXPECT_EQ(object->lists.number_words, Words{"one|1"});
    EXPECT_EQ(object->tests.list.at(0).expected, "- x");

    // A shorter array leaves the remaining fields at their defaults.
    const auto short_array = parse_language(R"(["yy"])");
    ASSERT_TRUE(short_array) << short_array.error();
    EXPECT_EQ(short_array->code, "yy");
    EXPECT_TRUE(short_array->corrections.strong.empty());
    EXPECT_TRUE(short_array->tests.correction.empty());
}

TEST(LanguageReader, SkipsWhatItDoesNotKnow) {
    // Unknown names may hold null, numbers or nested values and may even repeat: "extra", "note"
    // and "why" each occur twice, and so does "a" inside the first "extra". This holds at the top
    // level, in a sub-record and in a test case. White space around the value is accepted too.
    const auto read = parse_language(
        " \t\r\n"
        R"({"code": "xx", "extra": {"a": 1, "a": null}, "more": [1, null, {}],
        "extra": "again", "corrections": {"strong": ["so"], "note": 1, "note": 2},
        "tests": {"correction": [{"input": "a", "expected": "b", "why": [], "why": {}}]}})"
        "\n ");
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->code, "xx");
    EXPECT_EQ(read->corrections.strong, Words{"so"});
    EXPECT_EQ(read->tests.correction.at(0).expected, "b");
    EXPECT_TRUE(read->prepositions.empty());
}

TEST(LanguageReader, RefusesBrokenTexts) {
    // Every text has one fault, described by the first member, which becomes the failure message.
    // The limits on array length follow from the fields: a record has fourteen places, so the
    // fifteenth value is refused, and "closed" has five lists, so a sixth is refused. A repeated
    // known field is an error even when the sub-record is an object inside the array form, as in
    // the eighth place here.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"repeated field", R"({"code": "a", "code": "b"})"},
        {"repeated field of a sub-record", R"({"corrections": {"strong": [], "strong": []}})"},
        {"repeated field of a case", R"({"tests": {"list": [{"input": "a", "input": "b"}]}})"},
        {"repeated field, array form", R"([ "a", "b", false, false, false, "", false, {"weak": [], "weak": []} ])"},
        {"null field", R"({"code": null})"},
        {"null sub-record", R"({"closed": null})"},
        {"null list entry", R"({"stopwords": ["a", null]})"},
        {"text for a flag", R"({"reviewed": "false"})"},
        {"number for a text", R"({"name": 5})"},
        {"object for a list", R"({"falseFriends": {}})"},
        {"text for a case", R"({"tests": {"correction": ["a"]}})"},
        {"record given as a text", R"("en")"},
        {"trailing content", R"({"code": "en"} x)"},
        {"second value", R"({"code": "en"}{})"},
        {"too many values", R"(["a", "", false, false, false, "", false, {}, [], [], [], {}, {}, {}, 1])"},
        {"too many values in a sub-record", R"({"closed": [[], [], [], [], [], []]})"},
        {"not JSON", R"({"code": "en",})"},
        {"empty", ""},
    };
    for (const auto& [why, text] : cases) {
        const auto read = parse_language(text);
        EXPECT_FALSE(read) << why;
        // The message is read only after a failure, because a successful result holds no error.
        // Using EXPECT with this condition lets the loop go on to the remaining cases.
        if (!read) {
            EXPECT_FALSE(read.error().empty()) << why;
        }
    }
}

TEST(LanguageReader, NameFallsBackToTheCode) {
    // A missing name and an empty one are treated alike: both take the code.
    EXPECT_EQ(parse_language(R"({"code": "xx"})")->name, "xx");
    EXPECT_EQ(parse_language(R"({"code": "xx", "name": ""})")->name, "xx");
    EXPECT_EQ(parse_language(R"({"code": "xx", "name": "Example"})")->name, "Example");
    // An empty object is a valid record. With no code to fall back on, the name stays empty and no
    // error is raised.
    EXPECT_EQ(parse_language("{}")->name, "");
}

TEST(LanguageReader, FalseFriendsLeaveTheCueLists) {
    // The false friends lower-case to "also" and "äh". They are taken out of strong, weak,
    // negations and standalone, while closedOnly and fillers keep theirs.
    const auto read = parse_language(R"({"code": "de", "falseFriends": ["Also", "ÄH"],
        "corrections": {"strong": ["also", "ich meine", "also gut"], "weak": ["ALSO"], "negations": ["äh", "ähm"],
                        "standalone": ["Also", "nein"], "closedOnly": ["also"], "fillers": ["also", "ja"]}})");
    ASSERT_TRUE(read) << read.error();
    const auto& c = read->corrections;
    EXPECT_EQ(c.strong, (Words{"ich meine", "also gut"}));  // whole entries are compared
    // The entry "ALSO" goes as well, so the cue is lower-cased for the comparison just like the
    // false friend.
    EXPECT_EQ(c.weak, Words{});
    EXPECT_EQ(c.negations, Words{"ähm"});  // compared after Unicode lower-casing
    EXPECT_EQ(c.standalone, Words{"nein"});
    EXPECT_EQ(c.closed_only, Words{"also"});
    EXPECT_EQ(c.fillers, (Words{"also", "ja"}));
    // Lower-casing serves the comparison alone; the stored list keeps its spelling.
    EXPECT_EQ(read->false_friends, (Words{"Also", "ÄH"}));
}

}  // namespace
}  // namespace velto::core::languages
