/*
 * Exercises spoken editing commands: deleting the last sentence, punctuation words, list items and
 * line breaks. Vocabularies are chosen by language code and turned into phrase patterns, and
 * apply_spoken_commands runs the passes one after the other on the text. Later passes see the
 * output of earlier ones, so several cases pin the order as well as the single result. The helpers
 * for marks, capitals and sentence ends are also tested directly, since their edge cases are hard
 * to reach through the whole step.
 */
#include "core/text/spoken_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text/text_util.h"

namespace velto::core::text {
namespace {

// Spoken punctuation is off by default, so the cases that need it have to ask for it.
SpokenCommandOptions with_punctuation() {
    SpokenCommandOptions o;
    o.spoken_punctuation = true;
    return o;
}

// Lists are on by default; this switches them off to show the same phrase left as text.
SpokenCommandOptions lists_off() {
    SpokenCommandOptions o;
    o.spoken_lists = false;
    return o;
}

TEST(SpokenCommands, VocabulariesOfTheLanguages) {
    auto codes_of = [](const std::vector<std::string>& languages) {
        std::vector<std::string_view> codes;
        for (const auto* set : commands_for(languages)) codes.push_back(set->code);
        return codes;
    };
    using V = std::vector<std::string_view>;
    const V all{"de", "en", "es", "fr", "it", "nl", "pt"};
    // Case and region are ignored, so EN-us and pt_BR find en and pt. An unknown code is dropped
    // if another one is known, order and duplicates are kept, and a request without any known
    // vocabulary falls back to all seven.
    EXPECT_EQ(codes_of({"EN-us"}), V{"en"});
    EXPECT_EQ(codes_of({"pt_BR", "xx", "de"}), (V{"pt", "de"}));
    EXPECT_EQ(codes_of({"de", "de"}), (V{"de", "de"}));
    EXPECT_EQ(codes_of({"ja"}), all);
    EXPECT_EQ(codes_of({}), all);
    EXPECT_EQ(determiners().size(), 49u);
}

TEST(SpokenCommands, PhrasePatterns) {
    // The member pointer picks one phrase list, and the lists of all selected languages are joined
    // before the pattern is built.
    auto of = [](const std::vector<std::string>& languages, auto member) {
        std::vector<std::string_view> phrases;
        for (const auto* set : commands_for(languages))
            phrases.insert(phrases.end(), (set->*member).begin(), (set->*member).end());
        return phrase_pattern(phrases);
    };
    // Longer phrases come first, and words may be joined by white space or hyphens, so "new-line"
    // matches as well.
    EXPECT_EQ(of({"en"}, &SpokenCommands::new_line), "\\b(?:next[\\s\\-]+line|new[\\s\\-]+line|newline)\\b");
    EXPECT_EQ(
        "[\\s,;:.!?]*" + *of({"de"}, &SpokenCommands::scratch_that) + "[\\s,;:.!?]*$",
        "[\\s,;:.!?]*\\b(?:streich[\\s\\-]+das[\\s\\-]+weg|streiche[\\s\\-]+das|streich[\\s\\-]+das)\\b[\\s,;:.!?]*$");
    // No phrases means no pattern. An empty group would match at any word boundary instead.
    EXPECT_EQ(of({"nl"}, &SpokenCommands::full_stop), std::nullopt);
    // The duplicate is dropped and the hyphen inside the phrase is escaped.
    const std::string_view repeated[] = {"b-c", "a", "b-c"};
    EXPECT_EQ(phrase_pattern(repeated), "\\b(?:b\\-c|a)\\b");
}

// Guards against a search that starts again at each mark. A pattern beginning with a repeated
// class of marks and tried from each of 20,000 dots would take about 200 million steps.
TEST(SpokenCommands, ScratchThatBehindLongRunsOfPunctuation) {
    const SpokenCommandOptions options;
    const std::vector<std::string> en{"en"};
    const std::string dots(20'000, '.');
    std::string ellipses;
    for (int i = 0; i < 3'000; ++i) ellipses += "... ";
    // Runs of dots without a command are left alone; filler on both sides of the command goes.
    EXPECT_EQ(apply_spoken_commands(dots, en, options, TerminalTarget::No), dots);
    // The marks on both sides go with the command, and then the sentence "Two" is dropped, which
    // leaves "One.".
    EXPECT_EQ(apply_spoken_commands("One. Two" + ellipses + "scratch that" + dots, en, options, TerminalTarget::No),
              "One.");
    // The no-break space and the em space count as filler too, and the command is found with a
    // capital S.
    EXPECT_EQ(apply_spoken_commands("One. Two\u00a0!!\u2003 ,Scratch that ?\n", en, options, TerminalTarget::No),
              "One.");
}

TEST(SpokenCommands, Apply) {
    SpokenCommandOptions off;
    off.spoken_commands = false;
    SpokenCommandOptions everything_but_commands = with_punctuation();
    everything_but_commands.spoken_commands = false;
    struct Case {
        std::string text;
        std::vector<std::string> languages;
        SpokenCommandOptions options;
        // For a terminal, line and paragraph breaks become a space, so "a new paragraph b new line
        // c" gives "a b c".
        bool terminal;
        std::string expected;
    };
    // A sentence that already has punctuation keeps its punctuation words, and a line break phrase
    // in it needs a mark next to it: "Dear team, new line thanks" breaks, "How are you new line
    // fine" does not. "done period new line next" shows the order: "period" becomes a full stop
    // first, and the break follows. "period" inside a sentence, as in "a period of time", stays a
    // word, while "full stop" is taken in the middle too. Longer phrases win, so "point virgule"
    // gives a semicolon and not "point,".
    const Case cases[] = {
        {"", {"en"}, with_punctuation(), false, ""},
        {"hello comma world new line bye", {"en"}, everything_but_commands, false, "hello comma world new line bye"},
        // Scratch that: only at the end, one sentence per command.
        {"Write this down scratch that", {"en"}, {}, false, ""},
        {"One. Two. Scratch that.", {"en"}, {}, false, "One."},
        {"A one. B two. C three. scratch that scratch that", {"en"}, {}, false, "A one."},
        {"Please strike that plan", {"en"}, {}, false, "Please strike that plan"},
        {"Erster Satz. Zweiter Satz, streich das weg", {"de"}, {}, false, "Erster Satz."},
        {"Erster Satz. Zweiter Satz scratch that", {"ja"}, {}, false, "Erster Satz."},
        // Spoken punctuation, only in text without punctuation.
        {"is it ok question mark yes", {"en"}, with_punctuation(), false, "is it ok? Yes"},
        {"hello comma world", {"en"}, with_punctuation(), false, "hello, world"},
        {"hello comma world", {"en"}, {}, false, "hello comma world"},
        {"comma is a word", {"en"}, with_punctuation(), false, "comma is a word"},
        {"see the comma here", {"en"}, with_punctuation(), false, "see the comma here"},
        {"hello comma world. bye", {"en"}, with_punctuation(), false, "hello comma world. bye"},
        {"call me tomorrow period", {"en"}, with_punctuation(), false, "call me tomorrow."},
        {"that was a long period in history", {"en"}, with_punctuation(), false, "that was a long period in history"},
        {"hello comma this is a period of time", {"en"}, with_punctuation(), false, "hello, this is a period of time"},
        {"see you full stop", {"en"}, with_punctuation(), false, "see you."},
        {"see you full stop then", {"en"}, with_punctuation(), false, "see you. Then"},
        {"done period new line next", {"en"}, with_punctuation(), false, "done.\nNext"},
        {"wait semi colon then go", {"en"}, with_punctuation(), false, "wait; then go"},
        {"Hallo Komma wie geht es Fragezeichen gut Punkt",
         {"de"},
         with_punctuation(),
         false,
         "Hallo, wie geht es? Gut."},
        // The semicolon phrases that end in the comma word.
        {"bonjour point virgule merci", {"fr"}, with_punctuation(), false, "bonjour; merci"},
        {"bonjour point-virgule merci virgule au revoir",
         {"fr"},
         with_punctuation(),
         false,
         "bonjour; merci, au revoir"},
        {"ciao punto e virgola grazie", {"it"}, with_punctuation(), false, "ciao; grazie"},
        {"olá ponto e vírgula obrigado vírgula tchau", {"pt"}, with_punctuation(), false, "olá; obrigado, tchau"},
        {"olá ponto e vírgula obrigado", {"ja"}, with_punctuation(), false, "olá; obrigado"},
        // Line breaks.
        {"first line new line second line", {"en"}, {}, false, "first line\nSecond line"},
        {"Hello. How are you new line fine", {"en"}, {}, false, "Hello. How are you new line fine"},
        {"Dear team, new line thanks", {"en"}, {}, false, "Dear team\nThanks"},
        // The separator is taken from the line in front of the command only.
        {"Hi, new line Dear team ; new line thanks", {"en"}, {}, false, "Hi\nDear team\nThanks"},
        {"new paragraph", {"en"}, {}, false, "\n\n"},
        {"a new paragraph b new line c", {"en"}, {}, true, "a b c"},
        {"Thanks new line. bye", {"en"}, {}, false, "Thanks\nBye"},
        {"Hallo neue Zeile tschüss", {"de"}, {}, false, "Hallo\nTschüss"},
        {"thanks for the notes new line", {"en"}, {}, false, "thanks for the notes\n"},
        // Lists run inside the step, after punctuation and before line breaks.
        {"Shopping list bullet point milk bullet point eggs new line",
         {"en"},
         {},
         false,
         "Shopping list\n- Milk\n- Eggs\n"},
        {"Shopping list bullet point milk", {"en"}, lists_off(), false, "Shopping list bullet point milk"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(apply_spoken_commands(c.text, c.languages, c.options,
                                        c.terminal ? TerminalTarget::Yes : TerminalTarget::No),
                  c.expected)
            << c.text;
}

TEST(SpokenCommands, TheLineBreakPassLooksAtABoundedNumberOfMatches) {
    // The opening "Hi." makes the text count as punctuated, which is what keeps the 250 phrases
    // from being taken.
    std::string text = "Hi.";
    for (int i = 0; i < 250; ++i) text += " x new line y";
    // Every phrase stands between words in punctuated text, so none is taken; the pass still ends.
    EXPECT_EQ(apply_spoken_commands(text, {"en"}, {}, TerminalTarget::No), text);
}

TEST(SpokenCommands, ReplaceMarks) {
    // The optional marks around the phrase are part of the match, so "Hello, comma, world" ends up
    // with one comma instead of three.
    const auto comma = core::text::cached_regex("\\s*[,;:]?\\s*" +
                                                *phrase_pattern(std::vector<std::string_view>{"comma"}) + "[,.;:!?]?");
    const auto stop = core::text::cached_regex("\\s*[,;:]?\\s*" +
                                               *phrase_pattern(std::vector<std::string_view>{"period"}) + "[,.;:!?]?");
    const auto at_end = core::text::cached_regex("^\\s*$");
    EXPECT_EQ(replace_marks(comma, "Hello comma world", ",", nullptr), "Hello, world");
    EXPECT_EQ(replace_marks(comma, "Hello, comma, world", ",", nullptr), "Hello, world");
    // Matches are found in the source text, so the second one does not swallow the comma just
    // written for the first.
    EXPECT_EQ(replace_marks(comma, "x comma comma b", ",", nullptr), "x,, b");
    const auto mark_follows = core::text::cached_regex("^[!?]");
    EXPECT_EQ(replace_marks(stop, "so period. ", ".", &at_end), "so. ");
    // The last argument is a condition on the text behind the match. Here the match gives back its
    // optional closing mark so that ^[!?] can fit, and the "!" survives. Under the end-of-text
    // condition below neither reading fits, so nothing changes.
    EXPECT_EQ(replace_marks(stop, "so period! x", ".", &mark_follows), "so.! x");
    EXPECT_EQ(replace_marks(stop, "so period! x", ".", &at_end), "so period! x");
    // A full stop capitalises the next word, "ok" to "Ok"; the comma cases above leave "world" as
    // it is.
    EXPECT_EQ(replace_marks(stop, "yes period ok period", ".", nullptr), "yes. Ok.");
}

TEST(SpokenCommands, PushCapitalised) {
    // White space alone keeps the request for a capital open for the next piece, while a digit
    // uses it up without effect. Upper-casing can lengthen the text, as ß becomes SS.
    const std::tuple<std::string, bool, std::string, bool> cases[] = {
        {"  hello", true, "  Hello", false}, {"   ", true, "   ", true},  {"ßx", true, "SSx", false},
        {"1 a", true, "1 a", false},         {"\nx", true, "\nx", false}, {"abc", false, "abc", false},
    };
    for (const auto& [piece, flag, expected, flag_after] : cases) {
        // The ">" shows that the piece is appended and that earlier output stays untouched.
        std::string out = ">";
        bool capitalise = flag;
        push_capitalised(out, piece, capitalise);
        EXPECT_EQ(out, ">" + expected) << piece;
        EXPECT_EQ(capitalise, flag_after) << piece;
    }
}

TEST(LastSentence, Dropped) {
    // The closing mark of the last sentence does not count as a boundary, so "First. Second."
    // keeps "First.". Full stops behind abbreviations, initials and digits do not end a sentence:
    // "Dr.", "J.", "z.B." and "2.0." are passed over. An end mark without white space behind it
    // does not split either, while a line break does and is kept. With no boundary left, the whole
    // text goes.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {" .,!? ", ""},
        {"Hello world", ""},
        {"First. Second.", "First."},
        {"Meet Dr. Smith. Then go", "Meet Dr. Smith."},
        {"Call me. I saw J. Smith", "Call me."},
        {"Das ist z.B. gut. Nein", "Das ist z.B. gut."},
        {"We shipped 2.0. Then it broke", ""},
        {"The meeting ends at 5. we go", ""},
        {"Room no. 5 is free. Then", "Room no. 5 is free."},
        {"It was great! Really", "It was great!"},
        {"It was great!Really", ""},
        {"Line one\nLine two", "Line one\n"},
        {"Hello world?!", ""},
        {"One. Two.  \t", "One."},
        {"One.\tTwo, ", "One."},
        {"Wait… what", "Wait…"},
        {"Ünal kam. Ébène", "Ünal kam."},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(drop_last_sentence(text), expected) << text;
}

}  // namespace
}  // namespace velto::core::text
