/*
 * Splits dictated text into a greeting, a body and a sign-off, restyles only the body, and joins
 * the parts with the line breaks found in the input. apply_app_style looks for the greeting first,
 * then for a sign-off in what is left, and hands the middle to style_body. That function applies
 * formal word forms, then sentence capitals, then the rule for the final full stop. Text with
 * neither greeting nor sign-off goes to style_body whole. app_kind stands apart and sorts a
 * program name into a kind of application.
 */
#include "core/text/app_style.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "core/base/unicode.h"
#include "core/text/dictation_text.h"
#include "core/text/regex.h"
#include "core/text/text_util.h"

namespace velto::core::text {

using namespace velto::core::base;

namespace {

// The three lists are compared byte for byte with what normalized_exe returns, so a new entry has
// to be spelt in exactly that form.
constexpr std::array<std::string_view, 7> messenger_exes{
    "phoneexperiencehost.exe", "whatsapp.exe", "whatsapp.root.exe", "telegram.exe", "signal.exe",
    "messenger.exe",           "discord.exe"};
constexpr std::array<std::string_view, 6> work_chat_exes{"slack.exe", "teams.exe",  "ms-teams.exe",
                                                         "zoom.exe",  "linear.exe", "mattermost.exe"};
constexpr std::array<std::string_view, 6> email_exes{"outlook.exe",    "olk.exe",         "hxoutlook.exe",
                                                     "superhuman.exe", "thunderbird.exe", "proton mail.exe"};

using FormalForm = std::pair<std::string_view, std::string_view>;
constexpr std::array<FormalForm, 10> formal_forms_en{{{"gonna", "going to"},
                                                      {"wanna", "want to"},
                                                      {"gotta", "have to"},
                                                      {"kinda", "kind of"},
                                                      {"sorta", "sort of"},
                                                      {"lemme", "let me"},
                                                      {"gimme", "give me"},
                                                      {"yep", "yes"},
                                                      {"yeah", "yes"},
                                                      {"nope", "no"}}};
// Short forms may sit inside their own replacements ("hab" in "habe", "nen" in "einen"). That does
// no harm, because apply_formal_form replaces whole words only.
constexpr std::array<FormalForm, 8> formal_forms_de{{{"gibts", "gibt es"},
                                                     {"gehts", "geht es"},
                                                     {"geht's", "geht es"},
                                                     {"hab", "habe"},
                                                     {"nich", "nicht"},
                                                     {"nen", "einen"},
                                                     {"ok", "in Ordnung"},
                                                     {"jo", "ja"}}};

// Entries are in lower case and lack the closing dot, because is_abbreviation_dot lowers the word
// and stops before that dot. Inner dots stay: "e.g." is looked up as "e.g".
constexpr std::array<std::string_view, 30> abbreviations{
    "z",  "b",  "d",    "h",  "u",  "a",   "o",  "usw", "bzw", "ca", "evtl", "ggf", "inkl",   "vgl", "etc",
    "nr", "dr", "prof", "hr", "fr", "str", "mr", "mrs", "ms",  "vs", "e.g",  "i.e", "approx", "inc", "st"};

// Group 1 is the greeting word, up to 40 more characters without a comma, line break or sentence
// mark, and one closing comma or "!". In "hey anna, are you free" it is "hey anna,".
constexpr std::string_view GREETING =
    "^\\s*((?:hi|hello|hey|dear|good\\s+(?:morning|afternoon|evening)|hallo|liebe[rs]?|lieber|guten\\s+(?:morgen|tag|"
    "abend)|sehr\\s+geehrte[rs]?|moin|servus|hola|bonjour|ciao|olá|hoi)\\b[^,\\n!?.]{0,40}[,!]?)";
// The phrase counts only at the start or after a full stop, "!", "?" or line break, so "send my
// regards" stays in the body. That mark lies outside group 1, where apply_app_style cuts, and so
// remains with the body.
constexpr std::string_view SIGNOFF =
    "(?:^|[.!?\\n])\\s*((?:best\\s+regards|kind\\s+regards|warm\\s+regards|regards|sincerely|yours\\s+sincerely|"
    "best\\s+wishes|mit\\s+freundlichen\\s+gr(?:ü|ue)ßen|freundliche\\s+gr(?:ü|ue)ße|viele\\s+gr(?:ü|ue)ße|beste\\s+gr("
    "?:ü|ue)ße|liebe\\s+gr(?:ü|ue)ße|herzliche\\s+gr(?:ü|ue)ße|cordialement|bien\\s+cordialement)\\b[^\\n]{0,40})\\s*$";

struct FixedPatterns {
    Regex greeting = core::text::compile_regex(GREETING);
    Regex signoff = core::text::compile_regex(SIGNOFF);
};

// Compiled on the first call and kept; C++ runs this initialisation once even when several threads
// arrive together.
const FixedPatterns& fixed() {
    static const FixedPatterns patterns;
    return patterns;
}

// One element per character, so that callers can look at neighbours by index. char_at moves `i`
// on, which is why the loop has no step of its own.
std::u32string decode(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) out += char_at(text, i, &i);
    return out;
}

// The text must not be empty; both callers check that first.
char32_t last_char(std::string_view text) { return char_at(text, prev_char_start(text, text.size())); }

// Apostrophes count as part of the word, so "hab" inside "hab's" is not taken for a word of its
// own.
bool is_form_word_char(char32_t c) { return is_alphanumeric(c) || c == U'\'' || c == U'’'; }

// The run of spaces, tabs and line feeds at [from, ...) or ending right before `to`.
// A greeting that runs on into the body on its line ("Hey, are you free?") opens the body's
// sentence itself: the body keeps its own first letter instead of a sentence-start capital.
std::string keep_first_letter(std::string styled, std::string_view original) {
    if (original.empty()) return styled;
    std::size_t next = 0;
    if (!is_lowercase(char_at(original, 0, &next))) return styled;
    const std::string_view first = original.substr(0, next);
    const std::string capital = to_upper(first);
    // A capital can take more bytes than its small letter, so it is replaced by its own length,
    // and only where the styled text really begins with it.
    if (capital != first && styled.starts_with(capital)) styled.replace(0, capital.size(), first);
    return styled;
}

// Returns a view into `text`, empty when no such character follows. Comparing bytes is enough,
// since these three values never occur inside a longer UTF-8 character.
std::string_view layout_run_after(std::string_view text, std::size_t from) {
    std::size_t end = from;
    while (end < text.size() && (text[end] == ' ' || text[end] == '\t' || text[end] == '\n')) ++end;
    return text.substr(from, end - from);
}
std::string_view layout_run_before(std::string_view text, std::size_t to) {
    std::size_t start = to;
    while (start > 0 && (text[start - 1] == ' ' || text[start - 1] == '\t' || text[start - 1] == '\n')) --start;
    return text.substr(start, to - start);
}

// Replaces `form.first` wherever it stands as a whole word. `copied` marks how far the input has
// reached `out`, `pos` where the next search begins.
std::string apply_formal_form(const std::string& text, FormalForm form) {
    Regex regex = core::text::cached_regex(regex_escape(form.first));
    Matcher m(regex, text);
    std::string out;
    std::size_t copied = 0, pos = 0;
    while (pos <= text.size() && m.find(pos)) {
        std::size_t s = m.start(), e = m.end();
        // The neighbours are checked here instead of in the pattern, so the space between two
        // adjacent matches is not used up by the first.
        bool counts = (s == 0 || !is_form_word_char(char_at(text, prev_char_start(text, s)))) &&
                      (e >= text.size() || !is_form_word_char(char_at(text, e)));
        if (!counts) {
            // Go on one character after the rejected match began. `copied` stays, so the skipped
            // text is written with the next replacement or at the end.
            char_at(text, s, &pos);
            continue;
        }
        out.append(text, copied, s - copied);
        out += is_uppercase(char_at(text, s)) ? core::text::capitalize_first(form.second) : std::string(form.second);
        copied = pos = e;
        if (e == s) break;
    }
    out.append(text, copied);
    return out;
}

// Raises the first letter of each sentence and leaves other letters as they are. "ok. see e.g.
// this" becomes "Ok. See e.g. this": the dot after "ok" sets `start`, the one after "e.g" is an
// abbreviation dot and does not.
std::string sentence_capitals(std::string_view text) {
    std::u32string chars = decode(text);
    std::string out;
    out.reserve(text.size() + 4);
    bool start = true;
    // A mark ends a sentence only before white space or at the end of the text, so the dot in
    // "3.5" starts nothing.
    auto ends_sentence_here = [&](std::size_t i) { return i + 1 >= chars.size() || is_white_space(chars[i + 1]); };
    for (std::size_t i = 0; i < chars.size();) {
        char32_t c = chars[i];
        if (start && is_alphabetic(c)) {
            append_upper(out, c);
            ++i;
            while (i < chars.size() && (is_alphanumeric(chars[i]) || chars[i] == U'\'' || chars[i] == U'’'))
                append_char(out, chars[i++]);
            start = false;
            continue;
        }
        // A digit also uses up the sentence start: "3 apples" keeps its small "a". Quotes and
        // brackets leave the flag set, so "(hello" becomes "(Hello".
        if (is_alphanumeric(c))
            start = false;
        else if (c == U'\n')
            start = true;
        else if ((c == U'!' || c == U'?' || c == U'…') && ends_sentence_here(i))
            start = true;
        else if (c == U'.' && ends_sentence_here(i) && !is_abbreviation_dot(chars, i))
            start = true;
        append_char(out, c);
        ++i;
    }
    return out;
}

}  // namespace

AppKind app_kind(std::optional<std::string_view> exe) {
    if (!exe) return AppKind::Other;
    std::string name = core::text::normalized_exe(*exe);
    auto in = [&](const auto& list) { return std::find(list.begin(), list.end(), name) != list.end(); };
    if (in(messenger_exes)) return AppKind::Messenger;
    if (in(work_chat_exes)) return AppKind::WorkChat;
    if (in(email_exes)) return AppKind::Email;
    return AppKind::Other;
}

// Walks back from the dot over letters, digits and inner dots to collect the word before it, then
// judges that word. `pos` counts characters, not bytes.
bool is_abbreviation_dot(std::u32string_view chars, std::size_t pos) {
    std::size_t start = pos;
    while (start > 0 && (is_alphanumeric(chars[start - 1]) || chars[start - 1] == U'.')) --start;
    if (start == pos) return false;
    std::string word;
    for (std::size_t i = start; i < pos; ++i) append_char(word, chars[i]);
    word = to_lower(word);
    // A number keeps its dot, as in "on the 3.", which therefore neither ends a sentence nor gets
    // dropped.
    if (std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; })) return true;
    if (pos - start == 1) return true;
    return std::find(abbreviations.begin(), abbreviations.end(), word) != abbreviations.end();
}

// Counts closing marks, not stretches of text: "Really?! Yes." gives 3, and text without a mark
// gives 1. "!", "?" and "…" count wherever they stand, a full stop only before white space or the
// end.
std::size_t sentence_count(std::string_view text) {
    std::u32string chars = decode(text);
    std::size_t count = 0;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        char32_t c = chars[i];
        if (c == U'!' || c == U'?' || c == U'…')
            ++count;
        else if (c == U'.' && (i + 1 >= chars.size() || is_white_space(chars[i + 1])) && !is_abbreviation_dot(chars, i))
            ++count;
    }
    return count == 0 ? 1 : count;
}

// Leaves an ellipsis and the dot of an abbreviation or number alone: "See you." loses its dot,
// "apples etc." keeps it.
std::string drop_final_period(std::string_view text) {
    if (text.ends_with("...") || text.ends_with("…") || !text.ends_with('.')) return std::string(text);
    std::u32string chars = decode(text);
    if (is_abbreviation_dot(chars, chars.size() - 1)) return std::string(text);
    return std::string(text.substr(0, text.size() - 1));
}

// Returns the white space in front of the sign-off when it holds a line break, so "Thanks.\n\nBest
// regards" gives "\n\n". Otherwise, or when the sign-off opens the text or is not found, the
// result is one space.
std::string signoff_separator(std::string_view signoff, std::string_view text) {
    std::size_t at = text.find(signoff);
    if (at != std::string_view::npos && at > 0) {
        std::string_view run = layout_run_before(text, at);
        if (run.find('\n') != std::string_view::npos) return std::string(run);
    }
    return " ";
}

// Word forms are replaced before the capitals are set, so a replacement that opens a sentence gets
// its capital too. The Other style ends after the capitals.
std::string style_body(std::string_view input, TextStyle style, std::optional<std::string_view> language,
                       WordForms word_forms) {
    std::string text(trim_white(input));
    if (text.empty()) return {};
    if (style == TextStyle::Email && word_forms == WordForms::Formal) {
        std::vector<FormalForm> forms;
        if (!language) {
            forms.assign(formal_forms_en.begin(), formal_forms_en.end());
            // Without a language both tables apply, but "ok" and "jo" are held back: "ok" becomes
            // "in Ordnung" only when the language is given as "de".
            for (auto f : formal_forms_de)
                if (f.first != "ok" && f.first != "jo") forms.push_back(f);
        } else {
            // The whole code has to be "en" or "de" in any letter case. With any other code
            // `forms` stays empty and the words remain as spoken.
            std::string code = to_lower(*language);
            if (code == "en")
                forms.assign(formal_forms_en.begin(), formal_forms_en.end());
            else if (code == "de")
                forms.assign(formal_forms_de.begin(), formal_forms_de.end());
        }
        for (auto form : forms) text = apply_formal_form(text, form);
    }
    text = sentence_capitals(text);
    if (style == TextStyle::Email) {
        if (!text.empty() && is_alphanumeric(last_char(text))) {
            // Find the last word by stepping back to white space. If it looks like a link, mail
            // address or path, a full stop would read as part of it, so none is added; "and/or" is
            // left open for the same reason.
            std::size_t word_start = text.size();
            while (word_start > 0) {
                std::size_t prev = prev_char_start(text, word_start);
                if (is_white_space(char_at(text, prev))) break;
                word_start = prev;
            }
            std::string_view last_word = std::string_view(text).substr(word_start);
            if (last_word.find("://") == std::string_view::npos && last_word.find('@') == std::string_view::npos &&
                last_word.find('/') == std::string_view::npos)
                text += '.';
        }
    } else if (style == TextStyle::Chat) {
        // "See you soon." loses its full stop, while "Done. On my way." counts two sentences and
        // keeps both.
        if (sentence_count(text) == 1) text = drop_final_period(text);
    }
    return text;
}

// Greeting and sign-off keep their wording and letter case. In the Email style "hi tom,\n\nsee you
// soon\n\nbest regards" becomes "hi tom,\n\nSee you soon.\n\nbest regards". The views `t`, `rest`
// and `raw_body` point into the caller's text.
std::string apply_app_style(std::string_view text, TextStyle style, std::optional<std::string_view> language,
                            WordForms forms) {
    if (text.empty()) return {};
    std::string_view t = trim_white(text);
    const auto& patterns = fixed();

    std::string greeting;
    bool has_greeting = false;
    std::string_view rest = t;
    {
        Matcher m(patterns.greeting, t);
        if (m.find(0) && m.participated(1)) {
            std::string_view g = core::text::trim_horizontal(m.group(1));
            std::size_t words = 0;
            bool in_word = false;
            for (std::size_t i = 0; i < g.size();) {
                bool white = is_white_space(char_at(g, i, &i));
                if (!white && !in_word) ++words;
                in_word = !white;
            }
            std::string_view first_line = core::text::trim_horizontal(t.substr(0, t.find('\n')));
            bool punctuated = g.ends_with(',') || g.ends_with('!');
            bool whole_line = g == first_line && t.find('\n') != std::string_view::npos;
            // A greeting needs fewer than seven words and either a closing comma or "!", or a
            // first line to itself with more text below. "Hi Tom" on its own is therefore styled
            // as body.
            if (words < 7 && (punctuated || whole_line)) {
                has_greeting = true;
                greeting = std::string(g);
                rest = t.substr(m.end(1));
            }
        }
    }

    std::string signoff;
    bool has_signoff = false;
    std::string_view raw_body = rest;
    {
        // Searching only `rest` keeps the sign-off from overlapping the greeting.
        Matcher m(patterns.signoff, rest);
        if (m.find(0) && m.participated(1)) {
            has_signoff = true;
            signoff = std::string(core::text::trim_horizontal(m.group(1)));
            raw_body = rest.substr(0, m.start(1));
        }
    }

    if (!has_greeting && !has_signoff) return style_body(t, style, language, forms);

    // A body of only white space (a greeting right above a sign-off) adds no part: an empty part
    // would double the blank lines around it.
    std::string body;
    if (!raw_body.empty()) body = style_body(trim_white(raw_body), style, language, forms);
    bool has_body = !body.empty();
    // After a comma on the same line the body continues the greeting's sentence. After "!" or a
    // line break it begins a new one and keeps its capital.
    if (has_body && has_greeting && greeting.ends_with(',')) {
        const std::size_t at = t.find(greeting);
        if (at != std::string_view::npos &&
            layout_run_after(t, at + greeting.size()).find('\n') == std::string_view::npos)
            body = keep_first_letter(std::move(body), trim_white(raw_body));
    }

    std::string separator_before_signoff = has_signoff ? signoff_separator(signoff, t) : " ";
    // In the Chat style "See you. Best regards" reaches this point with the body cut to "See you".
    // The full stop is put back so that the sign-off does not run on from it on the same line.
    if (has_body && has_signoff && separator_before_signoff.find('\n') == std::string::npos &&
        is_alphanumeric(last_char(body)))
        body += '.';

    std::vector<std::string*> parts;
    if (has_greeting) parts.push_back(&greeting);
    if (has_body) parts.push_back(&body);
    if (has_signoff) parts.push_back(&signoff);

    // The early return above ensures that there is a first part.
    std::string out = *parts[0];
    for (std::size_t i = 1; i < parts.size(); ++i) {
        std::string separator = " ";
        bool done = false;
        // The gap after the greeting is taken from the input when it holds a line break, and is
        // one space otherwise. `done` keeps the sign-off rule from replacing it when the sign-off
        // follows the greeting directly.
        if (i == 1 && has_greeting) {
            std::size_t at = t.find(greeting);
            if (at != std::string_view::npos) {
                std::string_view run = layout_run_after(t, at + greeting.size());
                if (run.find('\n') != std::string_view::npos) separator = std::string(run);
            }
            done = true;
        }
        if (!done && i + 1 == parts.size() && has_signoff) separator = separator_before_signoff;
        out += separator;
        out += *parts[i];
    }
    return out;
}

}  // namespace velto::core::text
