/*
 * Checks how text is fitted to the kind of application it is written for: formal word forms,
 * capitals at sentence starts and the closing full stop. Most rules are rows of one table that
 * goes through apply_app_style, where a greeting at the front and a sign-off at the end are left
 * as they are and only the body between them is styled. The helpers that count sentences, drop a
 * full stop or pick a separator are also called directly, and a last table maps executable names
 * to application kinds.
 */
#include "core/text/app_style.h"

#include <gtest/gtest.h>

#include <string>

namespace velto::core::text {
namespace {

struct StyleCase {
    const char* name;
    TextStyle style;
    // An empty optional stands for an unknown language, which is a case of its own: "gonna" and
    // "gibts" are both replaced then, while "ok" and "jo" stay.
    std::optional<std::string_view> language;
    // True asks for formal word forms, false for the words as spoken. It makes no difference to
    // the chat row with "gonna", which keeps the word although this is true.
    bool full;
    std::string input;
    std::string expected;
};

TEST(AppStyle, StylesTheBody) {
    using S = TextStyle;
    // The styles differ mainly at the end of the text. Email adds a full stop unless the text ends
    // in an address, a path or a closing mark; Chat drops the full stop of a single sentence but
    // keeps it after two; Other leaves the ending alone. After a greeting that ends in a comma,
    // the body stays in lower case on the same line and gets a capital on a new line: "hi anna,
    // gonna be late" gives "going to be late.", but "Hi Anna," with a blank line and "thanks"
    // gives "Thanks".
    const StyleCase cases[] = {
        {"formal form", S::Email, "en", true, "we are gonna ship it", "We are going to ship it."},
        {"capitalised formal form", S::Email, "en", true, "Gonna ship it", "Going to ship it."},
        {"form inside a word stays", S::Email, "en", true, "gonnabe fine", "Gonnabe fine."},
        {"form next to an apostrophe stays", S::Email, "en", true, "'gonna' it is", "'Gonna' it is."},
        {"several forms", S::Email, "en", true, "yeah I wanna go, nope", "Yes I want to go, no."},
        {"german ok", S::Email, "de", true, "das ist ok", "Das ist in Ordnung."},
        {"no language keeps ok and jo", S::Email, std::nullopt, true, "ok jo gonna gibts", "Ok jo going to gibt es."},
        {"french has no forms", S::Email, "fr", true, "gonna ok", "Gonna ok."},
        {"light level has no forms", S::Email, "en", false, "gonna go", "Gonna go."},
        {"chat has no forms", S::Chat, "en", true, "gonna go", "Gonna go"},
        {"abbreviation z. B.", S::Other, "de", true, "zum beispiel z. B. das hier", "Zum beispiel z. B. das hier"},
        {"title Dr.", S::Other, "en", true, "ask dr. smith. then go", "Ask dr. smith. Then go"},
        {"ordinal number", S::Other, "de", true, "am 3. mai", "Am 3. mai"},
        {"line feed starts a sentence", S::Other, "en", true, "one\ntwo", "One\nTwo"},
        {"digit start gets no capital", S::Other, "en", true, "3 apples. fine", "3 apples. Fine"},
        {"question and ellipsis", S::Other, "en", true, "really? yes… ok", "Really? Yes… Ok"},
        {"sharp s capital", S::Other, "de", true, "ßo", "SSo"},
        {"email ending web address", S::Email, "en", true, "see https://x.org/a", "See https://x.org/a"},
        {"email ending address", S::Email, "en", true, "write to a@b", "Write to a@b"},
        {"email ending path", S::Email, "en", true, "open docs/readme", "Open docs/readme"},
        {"email ending question", S::Email, "en", true, "can you?", "Can you?"},
        {"chat one sentence", S::Chat, "en", true, "see you soon.", "See you soon"},
        {"chat two sentences", S::Chat, "en", true, "ok. see you soon.", "Ok. See you soon."},
        {"chat ellipsis", S::Chat, "en", true, "well...", "Well..."},
        {"chat unicode ellipsis", S::Chat, "en", true, "well…", "Well…"},
        {"chat number with full stop", S::Chat, "de", true, "am 3.", "Am 3."},
        {"greeting kept, body styled", S::Email, "en", true, "hi anna, gonna be late", "hi anna, going to be late."},
        {"greeting runs on into the body", S::Chat, "en", true, "Hey, are you free tonight?",
         "Hey, are you free tonight?"},
        {"greeting runs on in German", S::Email, "de", true, "Hallo Frau Schmidt, ich wollte fragen",
         "Hallo Frau Schmidt, ich wollte fragen."},
        {"body that starts with a capital keeps it", S::Other, "en", true, "hi all, Anna is here",
         "hi all, Anna is here"},
        {"greeting with line breaks", S::Email, "en", true, "Hi Anna,\n\nthanks for the notes",
         "Hi Anna,\n\nThanks for the notes."},
        {"long phrase is no greeting", S::Email, "en", true, "hey this is a long sentence without any comma",
         "Hey this is a long sentence without any comma."},
        {"short greeting line of several lines", S::Email, "en", true, "hello team\nthe build is green",
         "hello team\nThe build is green."},
        {"short greeting alone on one line is none", S::Email, "en", true, "hello team", "Hello team."},
        {"sign-off after a blank line", S::Email, "en", true, "the build is green\n\nbest regards Tom",
         "The build is green.\n\nbest regards Tom"},
        {"sign-off on the same line", S::Email, "en", true, "the build is green. best regards Tom",
         "The build is green. best regards Tom"},
        {"sign-off name on next line is no sign-off", S::Email, "en", true, "ok. best regards\nTom",
         "Ok. Best regards\nTom."},
        {"greeting, body and sign-off", S::Email, "de", true, "Hallo Jan,\nich hab das. viele grüße\nEva",
         "Hallo Jan,\nIch habe das. Viele grüße\nEva."},
        {"greeting right above a sign-off", S::Email, "en", true, "Hi Anna,\n\nBest regards",
         "Hi Anna,\n\nBest regards"},
        {"greeting and body on one line", S::Other, "en", true, "hello Anna! thanks", "hello Anna! Thanks"},
    };
    // The case name goes into the failure message, since the rows share one assertion.
    for (const auto& c : cases)
        EXPECT_EQ(apply_app_style(c.input, c.style, c.language, c.full ? WordForms::Formal : WordForms::AsSpoken),
                  c.expected)
            << c.name;
}

TEST(AppStyle, JoinsPartsWithTheDictatedSeparators) {
    // Same line as the body: one space, and a full stop after a body that ends in a word.
    EXPECT_EQ(apply_app_style("thanks for that regards", TextStyle::Other, "en", WordForms::Formal),
              "Thanks for that regards");
    // Greeting, body and sign-off in one text: the line feed before "best regards" must survive
    // the split and the joining, and "thanks" gets neither a capital nor a full stop.
    EXPECT_EQ(apply_app_style("Hi Anna, thanks\nbest regards Tom", TextStyle::Chat, "en", WordForms::Formal),
              "Hi Anna, thanks\nbest regards Tom");
}

TEST(AppStyle, Helpers) {
    // Text without a closing mark still counts as one sentence.
    EXPECT_EQ(sentence_count("No end"), 1u);
    // The full stops in "z. B." and "3." end no sentence, so everything from "z." to the ellipsis
    // is the fourth one.
    EXPECT_EQ(sentence_count("One. Two! Three? z. B. 3. Four…"), 4u);
    // The full stop belongs to the title here, not to a sentence, so it stays.
    EXPECT_EQ(drop_final_period("Dr."), "Dr.");
    EXPECT_EQ(drop_final_period("fine."), "fine");
    // The second argument is the whole text with the sign-off still at its end. The separator is
    // read from what stands before the sign-off: a blank line is kept, anything else shown here
    // becomes one space, even when nothing stands before it.
    EXPECT_EQ(signoff_separator("Cheers", "Body\n\nCheers"), "\n\n");
    EXPECT_EQ(signoff_separator("Cheers", "Body Cheers"), " ");
    EXPECT_EQ(signoff_separator("Cheers", "Cheers"), " ");
}

TEST(AppStyle, AppKind) {
    // Letter case, outer spaces and a missing ".exe" make no difference to the lookup. An unlisted
    // or absent name gives Other.
    const std::pair<std::optional<std::string_view>, AppKind> cases[] = {
        {"WhatsApp.exe", AppKind::Messenger}, {" discord ", AppKind::Messenger}, {"slack.exe", AppKind::WorkChat},
        {"ms-teams", AppKind::WorkChat},      {"OUTLOOK.EXE", AppKind::Email},   {"Proton Mail.exe", AppKind::Email},
        {"notepad.exe", AppKind::Other},      {std::nullopt, AppKind::Other},
    };
    for (const auto& [exe, kind] : cases) EXPECT_EQ(app_kind(exe), kind) << exe.value_or("none");
}

}  // namespace
}  // namespace velto::core::text
