/*
 * Exercises the stage that turns a spoken self-correction such as "at 3, actually 4" into the
 * corrected text. The tests go from the inside out: cue phrases are joined into regular
 * expressions, a cached context bundles these with word lists for an ordered set of languages,
 * word and sentence helpers judge what stands in front of a cue, and remove_corrections puts the
 * parts together. Languages written with spaces use a marker and a standalone pattern, the others
 * one spaceless pattern. The context cache is shared between the tests, so none of them may count
 * on finding it empty.
 */
#include "core/text/self_correction.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "core/base/panic.h"
#include "core/base/unicode.h"
#include "core/languages/languages.h"
#include "core/text/self_correction_context.h"
#include "core/text/self_correction_words.h"
#include "core/text/spoken_commands.h"
#include "tests/support/language_examples.h"

namespace velto::core::text {
namespace {

// Every language's worked correction examples run through this stage (Builtin/LanguageExamples.*).
const test::ExampleFunctionRegistration correction_examples(test::ExampleKind::Correction,
                                                            [](const std::string& text,
                                                               const std::vector<std::string>& codes) {
                                                                // Text and codes are handed on unchanged, so a
                                                                // registered example gets the same treatment as the
                                                                // direct calls in the removal tests below.
                                                                return remove_corrections(text, codes);
                                                            });

// An empty list selects the whole language table, which the calls with {} below rely on.
std::vector<const languages::Language*> langs(std::vector<std::string> codes) { return languages::for_codes(codes); }

// The caller shares ownership, so the patterns and word sets stay valid while a test holds the
// pointer, even after the cache has let the context go.
std::shared_ptr<const CorrectionContext> context_of(std::vector<std::string> codes) {
    return context_for(langs(std::move(codes)));
}

// ---- Cue patterns ----

TEST(CorrectionPatterns, EnglishAndGermanAlternationsAreExact) {
    const auto en = cue_alternations(langs({"en"}));
    EXPECT_EQ(en.strong_weak,
              R"(sorry[\s\-]+[iİ][\s\-]+mean|or[\s\-]+actually|make[\s\-]+that|or[\s\-]+rather|actually|)"
              R"([iİ][\s\-]+meant|no[\s\-]+wa[iİ]t|wa[iİ]t[\s\-]+no|[iİ][\s\-]+mean|sorry)");
    // Negations may stand in front of a strong or weak cue. The hesitations "uh" and "um" belong
    // here but not among the standalone cues, so by themselves they do not announce a correction.
    EXPECT_EQ(en.negations, R"(nope|oops|wa[iİ]t|no|uh|um)");
    EXPECT_EQ(en.standalone, R"(sorry|nope|oops|wa[iİ]t|no)");

    const auto de = cue_alternations(langs({"de"}));
    EXPECT_EQ(de.strong_weak,
              R"(besser[\s\-]+gesagt|oder[\s\-]+v[iİ]elmehr|oder[\s\-]+besser|e[iİ]gentl[iİ]ch|)"
              R"([iİ]ch[\s\-]+me[iİ]nte|ne[iİ]n[\s\-]+warte|[iİ]ch[\s\-]+me[iİ]ne|v[iİ]elmehr|ach[\s\-]+nee|)"
              R"(äh[\s\-]+doch|pardon|sorry)");
    // The added bars let the search find "also" as a whole branch, even as the first or last one,
    // and not as a piece of a longer phrase.
    EXPECT_NE(("|" + de.standalone + "|").find("|also|"), std::string::npos) << de.standalone;
}

// Pins the full pattern texts, so a change to a separator, a cue or the order of the branches
// shows up here before it shows up as a wrong removal.
TEST(CorrectionPatterns, PauseAndPatternTexts) {
    const auto all = langs({});
    EXPECT_EQ(separator_class(all), ",，、،");
    // Dashes, commas and ellipses count as a pause with or without white space in front. The plain
    // hyphen needs white space on both sides, so that a hyphenated word is not taken for a pause.
    EXPECT_EQ(pause_pattern(separator_class(all)), R"((?:\s*(?:[–—,，、،…]|\.{3})|\s+-\s))");

    const auto en = context_of({"en"});
    ASSERT_TRUE(en->marker_pattern && en->standalone_pattern);
    EXPECT_FALSE(en->spaceless_pattern);
    // The tail captures the replacement up to the next punctuation mark or line end. Group a
    // starts with white space; its second branch accepts white space with nothing behind it, as in
    // "actually .". Group b starts directly with a symbol, as in "actually$4". Letters, digits and
    // apostrophes are barred there, so a cue word that is only the beginning of a longer word does
    // not match.
    const std::string tail =
        R"((?:(?P<a>\s\s*[^,.;:!?\n，。、！？；：،؟۔।…]+|[^\S\n][^,.;:!?\n，。、！？；：،؟۔।…]*))"
        R"(|(?P<b>[^\p{L}\p{M}\p{N}'’\s,.;:!?\n，。、！？；：،؟۔।…][^,.;:!?\n，。、！？；：،؟۔।…]*)))";
    const auto cues = cue_alternations(langs({"en"}));
    // The parts in order are a pause, any number of negations with an optional comma, one cue and
    // the tail. In ", no, actually Tuesday" the comma is the pause, "no, " a negation, "actually"
    // the cue and " Tuesday" the tail.
    EXPECT_EQ(en->marker_pattern->pattern(), R"((?:\s*(?:[–—,，、،…]|\.{3})|\s+-\s)\s*(?:(?:)" + cues.negations +
                                                 R"()[,.，、،]?\s+)*(?:)" + cues.strong_weak + ")" + tail);

    // Thai has no marker or standalone pattern. Its pause class also accepts bare white space,
    // since Thai puts spaces between phrases and not between words. The closing + swallows several
    // cues in a row, and there is no tail group: the replacement is looked for behind the match.
    const auto th = context_of({"th"});
    EXPECT_FALSE(th->marker_pattern);
    EXPECT_FALSE(th->standalone_pattern);
    ASSERT_TRUE(th->spaceless_pattern);
    EXPECT_EQ(th->spaceless_pattern->pattern(),
              R"((?:\s*[–—,，、،…]|\.{3}|\s)\s*(?:(?:จริงๆ[\s\-]+แล้ว|ขอแก้เป็น|ที่จริง|แก้เป็น|พูดผิด|เดี๋ยว|ขอโทษ|)"
              R"(เอ่อ|เอ๊ะ|ไม่)\s*[,，、،]?\s*)+)");

    // Japanese differs from Thai in its pause, which has no white space branch. Both ends of the
    // pattern are checked, and they show the longest cue in first place and the one-character cue
    // in last place.
    const auto ja = context_of({"ja"});
    ASSERT_TRUE(ja->spaceless_pattern);
    const std::string& p = ja->spaceless_pattern->pattern();
    EXPECT_TRUE(p.starts_with(R"((?:\s*[–—,，、،…]|\.{3})\s*(?:(?:ごめんなさい|)")) << p;
    EXPECT_TRUE(p.ends_with(R"(|あ)\s*[,，、،]?\s*)+)")) << p;
}

struct PatternCase {
    std::vector<std::string> codes;
    std::string text;
    std::string marker;       // the whole match; empty: no match
    std::string marker_repl;  // group a, or b when a took no part
    std::string standalone;   // replacement of the standalone pattern; "-": no match
};

TEST(CorrectionPatterns, MatchesAfterAPauseOnly) {
    // In "He said no, Tuesday" the comma follows "no" and does not precede it, so neither pattern
    // matches. In "two, sorry,three" the marker fails because neither tail group may start with a
    // comma, while the standalone pattern accepts the comma. For ", no, actually Tuesday" the
    // standalone pattern gives "actually Tuesday" and the marker " Tuesday"; the removal test for
    // this sentence needs the marker's reading. The Turkish rows require HAYIR and hayir as well
    // as istedim and İSTEDİM to be recognised.
    const std::vector<PatternCase> cases = {
        {{"en"}, "Let's meet at 3, actually 4.", ", actually 4", " 4", "-"},
        {{"en"},
         "The meeting is on Monday, no, actually Tuesday.",
         ", no, actually Tuesday",
         " Tuesday",
         "actually Tuesday"},
        {{"en"}, "Table for two, sorry three.", ", sorry three", " three", "three"},
        {{"en"}, "Table for two, SORRY three.", ", SORRY three", " three", "three"},
        {{"en"}, "He said no, Tuesday works for him.", "", "", "-"},
        {{"en"}, "I actually like it.", "", "", "-"},
        {{"en"}, "Sorry, I am late.", "", "", "-"},
        {{"en"}, "3 actually 4", "", "", "-"},
        {{"en"}, "3 - actually 4", " - actually 4", " 4", "-"},
        {{"en"}, "3 — actually 4", " — actually 4", " 4", "-"},
        {{"en"}, "3... actually 4", "... actually 4", " 4", "-"},
        {{"en"}, "3, actually$4", ", actually$4", "$4", "-"},
        {{"en"}, "two, sorry,three", "", "", "three"},
        {{"tr"}, ", HAYIR, demek istedim yarın", ", HAYIR, demek istedim yarın", " yarın", "demek istedim yarın"},
        {{"tr"}, ", hayir, DEMEK İSTEDİM yarın", ", hayir, DEMEK İSTEDİM yarın", " yarın", "DEMEK İSTEDİM yarın"},
    };
    for (const auto& c : cases) {
        // Kept in a local for the whole pass, because the matchers below are built from patterns
        // that the context owns.
        const auto context = context_of(c.codes);
        ASSERT_TRUE(context->marker_pattern) << c.text;
        text::Matcher m(*context->marker_pattern, c.text);
        if (c.marker.empty()) {
            EXPECT_FALSE(m.find(0)) << c.text << " matched " << m.group();
        } else {
            ASSERT_TRUE(m.find(0)) << c.text;
            EXPECT_EQ(m.group(), c.marker) << c.text;
            // Participation decides, not emptiness: exactly one of the two groups takes part in a
            // match. For ", actually$4" that is group b with "$4".
            const int g = m.participated(replacement_group_a) ? replacement_group_a : replacement_group_b;
            EXPECT_EQ(m.group(g), c.marker_repl) << c.text;
        }
        if (!context->standalone_pattern) continue;
        text::Matcher s(*context->standalone_pattern, c.text);
        if (c.standalone == "-") {
            EXPECT_FALSE(s.find(0)) << c.text << " matched " << s.group();
        } else {
            ASSERT_TRUE(s.find(0)) << c.text;
            // This group starts behind the white space, unlike the marker's group: "three" here
            // against " three" there for the same text.
            EXPECT_EQ(s.group(replacement_group_a), c.standalone) << c.text;
        }
    }
}

// The result is a pair of byte offsets into the searched text, so the caller can cut the
// replacement out and also knows where the text goes on behind it.
TEST(CorrectionPatterns, ReplacementSpanDropsLeadingWhiteSpace) {
    const auto en = context_of({"en"});
    // For "actually   4 pm." group a is "   4 pm" and the span shrinks to "4 pm". Group b has no
    // leading white space to drop. The last row shows that the span does not shrink to nothing.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"at 3, actually   4 pm.", "4 pm"},
        {"at 3, actually$4", "$4"},
        {"at 3, actually .", " "},  // group a holds white space only: its last character
    };
    for (const auto& [text, expected] : cases) {
        text::Matcher m(*en->marker_pattern, text);
        ASSERT_TRUE(m.find(0)) << text;
        const auto r = replacement_span(m);
        ASSERT_TRUE(r) << text;
        EXPECT_EQ(text.substr(r->begin, r->end - r->begin), expected) << text;
    }
}

TEST(CorrectionContexts, SetsAndSpacelessWords) {
    const auto en_th = context_of({"en", "th"});
    // Thai is left out of the spaced languages but still adds its stopwords and weekdays below, so
    // a mixed context serves both kinds of text.
    ASSERT_EQ(en_th->spaced_languages.size(), 1u);
    EXPECT_EQ(en_th->spaced_languages[0]->code, "en");
    EXPECT_TRUE(en_th->marker_pattern && en_th->standalone_pattern && en_th->spaceless_pattern);
    // The entries follow the order of the requested codes, which is one visible reason why en,th
    // and th,en need contexts of their own.
    ASSERT_EQ(en_th->stopwords_by_language.size(), 2u);
    EXPECT_EQ(en_th->stopwords_by_language[1].code, "th");
    EXPECT_TRUE(en_th->fillers.contains("okay"));
    EXPECT_FALSE(en_th->fillers.contains("ครับ"));  // fillers come from spaced languages only
    EXPECT_TRUE(en_th->weekdays.contains("วันจันทร์") && en_th->weekdays.contains("monday"));

    const auto zh = context_of({"zh"});
    // The loop below would pass without a single comparison on an empty list, hence the assertion
    // first.
    ASSERT_FALSE(zh->spaceless_closed_words.empty());
    // Longer words must come first, counted in characters and not in bytes, so that a scan through
    // the list meets a long word before a shorter one contained in it.
    for (std::size_t i = 1; i < zh->spaceless_closed_words.size(); ++i)
        EXPECT_GE(core::base::char_count(zh->spaceless_closed_words[i - 1].first),
                  core::base::char_count(zh->spaceless_closed_words[i].first));
    EXPECT_TRUE(zh->number_chars.contains(U'三'));
    // All but three languages of the table count as spaced. Adding another language written
    // without spaces means changing this number.
    EXPECT_EQ(context_of({})->spaced_languages.size() + 3, languages::table().size());
}

TEST(CorrectionContexts, CacheKeepsOrderedCombinationsUpToItsBound) {
    const auto en_th = context_of({"en", "th"});
    // Compares the pointers, not the contents: a second request for the same ordered codes must
    // return the very same object.
    EXPECT_EQ(context_of({"en", "th"}), en_th);
    EXPECT_NE(context_of({"th", "en"}), en_th);

    // 33 further combinations overflow the cache: it starts again, and en,th is built anew.
    const auto& table = languages::table();
    auto it = table.begin();
    // Each pass uses another first code, so each key is new. The table must have at least 33
    // entries for the iterator to stay inside it. The returned contexts are dropped at once,
    // leaving the cache as their holder.
    for (int i = 0; i < 33; ++i, ++it) context_of({it->first, "fr", "nl"});
    EXPECT_LE(context_cache_size(), context_cache_limit);
    const auto rebuilt = context_of({"en", "th"});
    // The comparison is reliable because en_th is still held: its memory cannot be reused, so a
    // rebuilt context must have another address.
    EXPECT_NE(rebuilt, en_th);
    EXPECT_TRUE(en_th->marker_pattern);  // a context still held stays usable
}

// ---- Word classes and sentences ----

TEST(CorrectionWords, NormaliseAndKinds) {
    // Marks at both ends go and letters become lower case, while the apostrophe inside "don't"
    // stays. A word made of marks alone becomes empty.
    const std::vector<std::pair<std::string, std::string>> normalised = {
        {"\"Monday,\"", "monday"}, {"(3pm)", "3pm"}, {"--", ""}, {"don't", "don't"}, {"'Élan'", "élan"}};
    for (const auto& [word, expected] : normalised) EXPECT_EQ(normalize_word(word), expected) << word;

    const auto en = context_of({"en"});
    using K = ClosedKind;
    // The context is English, yet "dreiundzwanzig" is a number because compounds are recognised by
    // their form, while the simple word "zwanzig" needs the German list. Digits may carry a time
    // suffix, a separator or a currency sign, but not any letter: "4pm" is a number and "3x" is
    // not. The ordinal "einundzwanzigste" has no kind.
    const std::vector<std::pair<std::string, std::optional<K>>> kinds = {{"Tuesday.", K::Weekday},
                                                                         {"March", K::Month},
                                                                         {"tomorrow", K::RelativeDay},
                                                                         {"four", K::Number},
                                                                         {"4", K::Number},
                                                                         {"4pm", K::Number},
                                                                         {"10:30", K::Number},
                                                                         {"4.5", K::Number},
                                                                         {"3,5", K::Number},
                                                                         {"²", K::Number},
                                                                         {"3€", K::Number},
                                                                         {"٣", K::Number},
                                                                         {"dreiundzwanzig", K::Number},
                                                                         {"people", std::nullopt},
                                                                         {"", std::nullopt},
                                                                         {"3x", std::nullopt},
                                                                         {"a.m.", std::nullopt},
                                                                         {"einundzwanzigste", std::nullopt},
                                                                         {"zwanzig", std::nullopt}};
    for (const auto& [word, kind] : kinds) EXPECT_EQ(closed_kind(word, *en), kind) << word;
    EXPECT_EQ(closed_kind("zwanzig", *context_of({"de"})), K::Number);  // from the German number words

    // Leading spaces and quotation marks are skipped before the case is judged. Text without a
    // letter counts as not upper.
    const std::vector<std::pair<std::string, bool>> upper = {{"  \"Anna", true}, {"3 apples", false}, {"élan", false},
                                                             {"Élan", true},     {"123", false},      {"", false}};
    for (const auto& [text, expected] : upper) EXPECT_EQ(starts_upper(text), expected) << text;
}

// A sentence starts behind a line break, or behind end marks that are followed by white space. The
// full stop in "3.5" and the marks in "Wait!?Yes" therefore split nothing, and "Done." leaves an
// empty sentence because its end mark is the last character.
TEST(CorrectionWords, SentenceBefore) {
    struct Case {
        std::string text;
        std::string sentence;
        std::vector<std::string_view> words;
    };
    const std::vector<Case> cases = {
        {"Hello. This is 3.5 km", "This is 3.5 km", {"This", "is", "3.5", "km"}},
        {"Wait!?Yes", "Wait!?Yes", {"Wait!?Yes"}},
        {"one\ntwo three", "two three", {"two", "three"}},
        {"Done.", "", {}},
        {"Really?! Yes  we\tcan", "Yes  we\tcan", {"Yes", "we", "can"}},
        {"Ok。好的 的", "Ok。好的 的", {"Ok。好的", "的"}},  // no white space after the full stop
    };
    for (const auto& c : cases) {
        const auto s = sentence_before(c.text, c.text.size());
        EXPECT_EQ(s.sentence, c.sentence) << c.text;
        EXPECT_EQ(s.words, c.words) << c.text;
        EXPECT_EQ(s.end, c.text.size());
    }
    // The start is the byte right behind the full stop, here the space at 6, although the sentence
    // itself begins with the T at 7. Rebuilding needs this difference to keep the gap.
    EXPECT_EQ(sentence_before("Hello. This", 11).start, 6u);
    // The end may equal the text size but not exceed it: 4 is past the three bytes of "abc".
    EXPECT_THROW(sentence_before("abc", 4), base::Panic);
}

// The scanner keeps its state from one call to the next instead of starting over, so it is
// compared with the stateless function at each character boundary, the end of the text included.
TEST(CorrectionWords, ScannerAgreesWithSentenceBeforeAtEveryPosition) {
    for (const std::string text : {"Hello. This is 3.5 km", "Wait!?Yes", "one\ntwo three.", "Really?! Yes  we\tcan",
                                   "Ok。好的 的", "A.B. c. d!\ne ", ". . x"}) {
        SentenceScanner scanner(text);
        for (std::size_t end = 0; end <= text.size(); ++end) {
            // Bytes of the form 10xxxxxx continue a UTF-8 character; a position in front of one
            // would cut the character in two.
            if (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) continue;
            const auto expected = sentence_before(text, end);
            const auto got = scanner.before(end);
            EXPECT_EQ(got.start, expected.start) << text << " @" << end;
            EXPECT_EQ(got.sentence, expected.sentence) << text << " @" << end;
            EXPECT_EQ(got.words, expected.words) << text << " @" << end;
        }
        // The scanner has reached the end of the text by now and moves forward only, so asking for
        // an earlier position panics.
        EXPECT_THROW(scanner.before(0), base::Panic);
    }
}

TEST(CorrectionWords, ManyCuesInOneSentence) {
    // One repeat, ", sorry three", is 13 bytes long. The first one is used up by the correction of
    // "two", which is why the expected text takes the repeats from byte 13 on and keeps 1,999 of
    // them.
    std::string text = "Table for two", repeats;
    for (int i = 0; i < 2'000; ++i) repeats += ", sorry three";
    // The first cue corrects; every later one would replace "three" by itself and stays.
    EXPECT_EQ(remove_corrections(text + repeats, {"en"}), "Table for three" + repeats.substr(13));
}

TEST(CorrectionWords, RebuildSentence) {
    const std::string text = "Hello. At 3, actually 4 we go";
    // The sentence in front of the comma is "At 3" with two words. Keeping one word, adding "4"
    // and going on at " we" gives "At 4 we go", with "Hello. " untouched in front.
    const auto s = sentence_before(text, text.find(','));
    const std::size_t resume = text.find(" we");
    EXPECT_EQ(rebuild_sentence(text, s, 1, "4", resume), "Hello. At 4 we go");

    const std::string upper = "Monday, no tuesday.";
    // With no word kept the replacement opens the sentence, so it takes over the capital of
    // "Monday". The lower-case twin below stays lower case. Resuming at the last byte keeps the
    // full stop.
    EXPECT_EQ(rebuild_sentence(upper, sentence_before(upper, 6), 0, "tuesday", upper.size() - 1), "Tuesday.");
    const std::string lower = "monday, no tuesday.";
    EXPECT_EQ(rebuild_sentence(lower, sentence_before(lower, 6), 0, "tuesday", lower.size() - 1), "tuesday.");

    // Both spaces between the sentences survive the rebuild, whereas the gap with a tab below is
    // not carried over.
    const std::string spaced = "Yes.  Monday, no Friday.";
    EXPECT_EQ(rebuild_sentence(spaced, sentence_before(spaced, 12), 0, "Friday", spaced.size() - 1), "Yes.  Friday.");
    const std::string tabbed = "Yes.\t Monday, no Friday.";
    EXPECT_EQ(rebuild_sentence(tabbed, sentence_before(tabbed, 12), 0, "Friday", tabbed.size() - 1), "Yes.Friday.");

    // The sentence has two words, so a request to keep nine breaks the precondition and panics.
    EXPECT_THROW(rebuild_sentence(text, s, 9, "4", resume), base::Panic);
}

// ---- Removal ----

struct RemovalCase {
    std::vector<std::string> codes;
    std::string input;
    std::string expected;
};

// Streams the input on failure so that the row can be identified, and goes on with the remaining
// rows.
void expect_removals(const std::vector<RemovalCase>& cases) {
    for (const auto& c : cases) EXPECT_EQ(remove_corrections(c.input, c.codes), c.expected) << c.input;
}

TEST(SelfCorrection, WorkedExamplesWithSpaces) {
    expect_removals({
        {{"en"}, "Let's meet at 3, actually 4.", "Let's meet at 4."},
        {{"en"}, "The meeting is on Monday, no, actually Tuesday.", "The meeting is on Tuesday."},
        {{"en"}, "Table for two, sorry three.", "Table for three."},
        {{"en"}, "I actually like it.", "I actually like it."},
        {{"en"}, "Sorry, I am late.", "Sorry, I am late."},
        {{"en"}, "He said no, Tuesday works for him.", "He said no, Tuesday works for him."},
        {{"de"}, "Wir treffen uns Montag, nein Dienstag.", "Wir treffen uns Dienstag."},
        {{"de"}, "Wir treffen uns um 14 Uhr, nein 15 Uhr.", "Wir treffen uns um 15 Uhr."},
        {{"de"}, "Wir treffen uns Montag, also Dienstag.", "Wir treffen uns Dienstag."},
        {{"de"}, "Schick es an Hans, ich meine Peter.", "Schick es an Peter."},
        {{"de"}, "Also, wir treffen uns morgen.", "Also, wir treffen uns morgen."},
        {{"de"},
         "Wir haben Montag, also Dienstag und Mittwoch frei.",
         "Wir haben Montag, also Dienstag und Mittwoch frei."},
        {{"de"}, "Nein, danke.", "Nein, danke."},
        {{"de"}, "Das ist, was ich meine.", "Das ist, was ich meine."},
        {{"de"}, "Wir treffen uns um 14 Uhr, nein 15.", "Wir treffen uns um 15 Uhr."},
        {{"fr"}, "On se voit mardi, non, plutôt mercredi.", "On se voit mercredi."},
        {{"fr"}, "Rendez-vous à trois heures, je veux dire quatre heures.", "Rendez-vous à quatre heures."},
        {{"fr"}, "Il fait plutôt froid aujourd'hui.", "Il fait plutôt froid aujourd'hui."},
        {{"fr"}, "Non, merci.", "Non, merci."},
        {{"es"}, "Nos vemos el lunes, no, martes.", "Nos vemos el martes."},
        {{"es"}, "Somos dos, quiero decir tres.", "Somos tres."},
        {{"es"}, "No, gracias.", "No, gracias."},
        {{"es"}, "Dijo que sí, en realidad, que quizás.", "Dijo que sí, en realidad, que quizás."},
        {{"it"}, "Ci vediamo lunedì, anzi martedì.", "Ci vediamo martedì."},
        {{"it"}, "Siamo in due, volevo dire tre.", "Siamo in tre."},
        {{"it"}, "Anzi, è tardi.", "Anzi, è tardi."},
        {{"it"}, "No, grazie.", "No, grazie."},
        {{"pt"}, "Encontramo-nos na segunda-feira, não, terça-feira.", "Encontramo-nos na terça-feira."},
        {{"pt"}, "Preciso de dois, quer dizer três.", "Preciso de três."},
        {{"pt"}, "Não, obrigado.", "Não, obrigado."},
        {{"pt"}, "Ele disse que sim, aliás, que talvez.", "Ele disse que sim, aliás, que talvez."},
        {{"nl"}, "We spreken af op maandag, nee, dinsdag.", "We spreken af op dinsdag."},
        {{"nl"}, "We zijn met twee, ik bedoel drie.", "We zijn met drie."},
        {{"nl"}, "Nee, dank je.", "Nee, dank je."},
        {{"nl"}, "Het is eigenlijk heel goed.", "Het is eigenlijk heel goed."},
        {{"ar"}, "نلتقي يوم الاثنين، لا، الثلاثاء.", "نلتقي يوم الثلاثاء."},
        {{"ar"}, "الاجتماع يوم الخميس، أقصد الجمعة.", "الاجتماع يوم الجمعة."},
        {{"ar"}, "لا، شكرا.", "لا، شكرا."},
        {{"ar"}, "هذا جيد، في الواقع، جدا.", "هذا جيد، في الواقع، جدا."},
        {{"bg"}, "Ела в три, всъщност в четири.", "Ела в четири."},
        {{"bg"}, "Срещата е в понеделник, не вторник.", "Срещата е в понеделник, не вторник."},
        {{"el"}, "Στείλε το στον Γιάννη, εννοώ στον Πέτρο.", "Στείλε το στον Πέτρο."},
        {{"hi"}, "टिकट कितने चाहिए, तीन, मेरा मतलब चार।", "टिकट कितने चाहिए, चार।"},
        {{"fa"}, "ما دوشنبه، نه سه\u200cشنبه، می\u200cآییم.", "ما سه\u200cشنبه، می\u200cآییم."},
        {{"de", "en"}, "Wir sehen uns Montag, also Dienstag.", "Wir sehen uns Dienstag."},
        {{"de", "en"}, "I'll see you Monday, also Tuesday.", "I'll see you Monday, also Tuesday."},
    });
}

// Without spaces there are no words to count, so known words are looked for directly on both sides
// of the cue. 十三点 must not become 十四点 through its last character, so 三 behind another number is
// refused, while the digits of 23 are replaced together. In the Thai row with ไม่ใช่ the cue is
// followed by ใช่ and not by a weekday, so the text stays.
TEST(SelfCorrection, WorkedExamplesWithoutSpaces) {
    expect_removals({
        {{"ja"}, "会議は月曜日、いや火曜日です。", "会議は火曜日です。"},
        {{"ja"}, "三時、というか四時に会いましょう。", "四時に会いましょう。"},
        {{"ja"}, "いや、大丈夫です。", "いや、大丈夫です。"},
        {{"ja"}, "私はやっぱりこれが好きです。", "私はやっぱりこれが好きです。"},
        {{"zh"}, "我们星期一，不，星期二见面。", "我们星期二见面。"},
        {{"zh"}, "会议在三点，我是说四点。", "会议在四点。"},
        {{"zh"}, "会议在3点，我是说4点。", "会议在4点。"},
        {{"zh"}, "我不喜欢这个。", "我不喜欢这个。"},
        {{"zh"}, "他说不，星期二可以。", "他说不，星期二可以。"},
        {{"zh"}, "会议在三点，我是说三点。", "会议在三点，我是说三点。"},      // the same word again
        {{"zh"}, "会议在十三点，我是说四点。", "会议在十三点，我是说四点。"},  // 三 follows another number
        {{"ja"}, "会議は十三時、いや十四時です。", "会議は十四時です。"},
        {{"zh"}, "会议在23点，我是说4点。", "会议在4点。"},
        {{"th"}, "เรานัดกันวันจันทร์ ขอแก้เป็น วันอังคาร", "เรานัดกันวันอังคาร"},
        {{"th"}, "ประชุมวันพุธ ขอแก้เป็น วันพฤหัสบดี", "ประชุมวันพฤหัสบดี"},
        {{"th"}, "ไม่ ขอบคุณ", "ไม่ ขอบคุณ"},
        {{"th"}, "ผมไม่ชอบอันนี้", "ผมไม่ชอบอันนี้"},
        {{"th"}, "เรานัดกันวันจันทร์ ไม่ใช่ วันอังคาร", "เรานัดกันวันจันทร์ ไม่ใช่ วันอังคาร"},
        {{"en", "ja"}, "会議は月曜日、いや火曜日です。", "会議は火曜日です。"},
    });
}

// "Okay" is a filler and gives "three" nothing to replace. Names are exchanged when both are
// capitalised, as Anna and Maria are. A correction does not reach back over the line break after
// "At 3.". An unknown code switches the stage off, whereas an empty list means all languages.
TEST(SelfCorrection, EdgesOfTheRules) {
    expect_removals({
        {{"en"}, "Table for two, sorry two.", "Table for two, sorry two."},
        {{"en"}, "Okay, sorry three.", "Okay, sorry three."},
        {{"en"}, "Call me at 3 pm, I mean 4 pm.", "Call me at 4 pm."},
        {{"en"}, "Monday, no, actually Tuesday.", "Tuesday."},
        {{"en"}, "monday, no, actually tuesday.", "tuesday."},
        {{"en"}, "We go Monday, actually we go Tuesday.", "We go Tuesday."},  // anchor "we"
        {{"en"},
         "We go Monday, actually we go on a long sunny Tuesday.",
         "We go Monday, actually we go on a long sunny Tuesday."},  // seven words
        {{"en"}, "It was Anna. See you at 3, actually 4.", "It was Anna. See you at 4."},
        {{"en"}, "Ask Anna, sorry Maria.", "Ask Maria."},
        {{"en"}, "Ask anna, sorry maria.", "Ask anna, sorry maria."},
        {{"en"}, "At 3.\nNo, actually 4.", "At 3.\nNo, actually 4."},
        {{"en"}, "", ""},
        {{"xx"}, "Let's meet at 3, actually 4.", "Let's meet at 3, actually 4."},
        {{}, "Let's meet at 3, actually 4.", "Let's meet at 4."},
    });
}

TEST(SelfCorrection, AtMostSixCorrectionsPerText) {
    std::string text, expected;
    for (int i = 1; i <= 7; ++i) {
        // Adding 10 keeps the new number different from the old one; a repeated number would be
        // left alone and would hide the limit.
        const std::string before = std::to_string(i), after = std::to_string(i + 10);
        text += "Room " + before + ", actually " + after + ". ";
        // Rooms 1 to 6 become 11 to 16, and the seventh sentence keeps its cue: "Room 7, actually
        // 17. ".
        expected += "Room " + (i <= 6 ? after : before + ", actually " + after) + ". ";
    }
    EXPECT_EQ(remove_corrections(text, {"en"}), expected);
}

TEST(SelfCorrection, RunsInTheSpokenCommandStepWhenSwitchedOn) {
    core::text::SpokenCommandOptions options;
    // Lists are switched off so that the correction setting is the one difference between the two
    // calls. The first call also pins that corrections are off by default.
    options.spoken_lists = false;
    const std::string text = "Let's meet at 3, actually 4.";
    EXPECT_EQ(core::text::apply_spoken_commands(text, {"en"}, options, core::text::TerminalTarget::No), text);
    options.self_corrections = true;
    EXPECT_EQ(core::text::apply_spoken_commands(text, {"en"}, options, core::text::TerminalTarget::No),
              "Let's meet at 4.");
}

}  // namespace
}  // namespace velto::core::text
