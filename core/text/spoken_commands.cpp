/*
 * Carries out phrases spoken as commands: it removes scratched sentences, writes punctuation marks
 * and inserts line breaks. apply_spoken_commands picks the vocabularies through commands_for and
 * then runs its steps in a fixed order, each on the whole text left by the one before. The steps
 * build their regular expressions from phrase lists with phrase_pattern, which gives nothing for
 * an empty list and so turns a step off. Later steps depend on earlier ones: marks are only put
 * into a text that has none, and line-break commands are judged more strictly once the text holds
 * punctuation.
 */
#include "core/text/spoken_commands.h"

#include <algorithm>
#include <stdexcept>

#include "core/base/panic.h"
#include "core/base/unicode.h"
#include "core/text/self_correction.h"
#include "core/text/spoken_lists.h"
#include "core/text/text_util.h"

namespace velto::core::text {

using core::base::char_at;
using core::base::prev_char_start;
using text::Matcher;
using text::Regex;

namespace {

constexpr std::u32string_view sentence_marks = U",;:.!?\u2026\u00BF\u00A1";  // any of them: already punctuated
constexpr std::u32string_view punctuation = U".,;:!?\u2026";
// The line feed lets a command that follows an inserted break pass the check in line_breaks.
constexpr std::u32string_view break_chars = U".,;:!?\u2026\n";
// Must stay ASCII: line_breaks tests it byte by byte, and a byte of a longer UTF-8 character must
// not match.
constexpr std::u32string_view skipped_after_break = U" \t,;:.!?";
constexpr std::string_view ascii_marks = "!,.:;?";

constexpr std::size_t max_scratch_commands = 20;
// Counts refused matches as well as replaced ones; commands beyond the limit stay in the text as
// words.
constexpr std::size_t max_break_matches = 200;

bool in(std::u32string_view set, char32_t c) { return set.find(c) != std::u32string_view::npos; }

bool holds_any(std::string_view text, std::u32string_view set) {
    for (std::size_t i = 0; i < text.size();)
        if (in(set, char_at(text, i, &i))) return true;
    return false;
}

bool is_horizontal_space(char32_t c) { return core::base::is_white_space(c) && !core::base::is_line_break(c); }

// Trailing spaces and tabs with at most one comma, semicolon or colon among them: what stands
// between the text and a line-break command.
const Regex& separator_pattern() {
    // The pattern can match nothing at all at the end, so a search succeeds on any line. Of "a,,"
    // it takes only the last comma.
    static const Regex pattern = [] {
        auto compiled = Regex::compile("[ \\t]*[,;:]?[ \\t]*$");
        if (!compiled) base::panic_with("separator pattern: " + compiled.error());
        return std::move(*compiled);
    }();
    return pattern;
}

// Joins one list of all the vocabularies, in their order. Duplicates across languages are left in,
// and phrase_pattern removes them.
template <typename Member>
std::vector<std::string_view> gather(const std::vector<const SpokenCommands*>& sets, Member member) {
    std::vector<std::string_view> phrases;
    for (const SpokenCommands* set : sets) {
        const auto& list = set->*member;
        phrases.insert(phrases.end(), list.begin(), list.end());
    }
    return phrases;
}

// Splits at hyphens too, so "point-virgule" and "point virgule" give the same words. The loop runs
// one step past the last byte to flush the final word.
std::vector<std::string_view> words_of(std::string_view phrase) {
    std::vector<std::string_view> words;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= phrase.size(); ++i) {
        if (i == phrase.size() || phrase[i] == ' ' || phrase[i] == '-') {
            if (i > start) words.push_back(phrase.substr(start, i - start));
            start = i + 1;
        }
    }
    return words;
}

// Whether the words of `inner` stand, in order, inside the longer phrase `outer`.
bool holds_phrase(std::string_view outer, std::string_view inner) {
    // Whole words are compared, so "semi colon" holds "colon" but "semicolon" does not. Equal
    // phrases do not hold each other.
    auto o = words_of(outer), w = words_of(inner);
    if (w.empty() || o.size() <= w.size()) return false;
    return std::search(o.begin(), o.end(), w.begin(), w.end()) != o.end();
}

// The marks of one vocabulary in the order they are tried. A mark whose phrase holds the phrase of
// an earlier mark goes before it: "point virgule" must become ";" before "virgule" becomes ",".
std::vector<const SpokenMark*> marks_in_trial_order(const SpokenCommands& set) {
    // For French the order becomes ; , ? ! : because "point virgule" holds "virgule". The pointers
    // refer into `set`, which must outlive the result.
    std::vector<const SpokenMark*> order;
    for (const auto& mark : set.marks) {
        auto covers = [&](const SpokenMark* earlier) {
            for (auto outer : mark.words)
                for (auto inner : earlier->words)
                    if (holds_phrase(outer, inner)) return true;
            return false;
        };
        // Going before the first covered mark also puts the new one before every other mark it
        // covers; with none covered it goes last.
        auto at = std::find_if(order.begin(), order.end(), covers);
        order.insert(at, &mark);
    }
    return order;
}

// Takes the white space and one comma-like mark in front, and one mark behind. "hello comma
// question mark" first becomes "hello, question mark", and then the "?" replaces the comma as
// well, giving "hello?".
std::optional<Regex> mark_pattern(std::span<const std::string_view> phrases) {
    auto alternation = phrase_pattern(phrases);
    if (!alternation) return std::nullopt;
    return core::text::cached_regex("\\s*[,;:]?\\s*" + *alternation + "[,.;:!?]?");
}

bool scratch_filler(char32_t c) { return core::base::is_white_space(c) || in(U",;:.!?", c); }

// Cuts every "scratch that" at the very end of the text and drops one sentence for each. The pattern
// is the phrase followed by filler up to the end; the filler before the phrase is taken by walking
// back from where it starts. With that filler in the pattern, an unanchored search would retry a
// long run of dots (what a recogniser gives over silence) from each of its positions.
std::string scratch_that(std::string text, const std::vector<const SpokenCommands*>& sets) {
    auto alternation = phrase_pattern(gather(sets, &SpokenCommands::scratch_that));
    if (!alternation) return text;
    const Regex pattern = core::text::cached_regex(*alternation + "[\\s,;:.!?]*$");
    std::size_t end = text.size();
    std::size_t commands = 0;
    while (commands < max_scratch_commands) {
        // Only the view shrinks from round to round; the text itself is cut once, after the loop.
        std::string_view head(text.data(), end);
        Matcher m(pattern, head);
        if (!m.find(0)) break;
        end = m.start();
        // For "Send it. Call Bob. scratch that" this walks back over the space and the full stop,
        // so drop_last_sentence is given "Send it. Call Bob".
        while (end > 0) {
            const std::size_t before = prev_char_start(head, end);
            if (!scratch_filler(char_at(head, before))) break;
            end = before;
        }
        ++commands;
    }
    if (commands == 0) return text;
    text.resize(end);
    // Sentences are dropped only after all the commands are cut off. Two commands in a row thus
    // remove two sentences, and neither counts as a sentence itself.
    for (std::size_t i = 0; i < commands; ++i) text = drop_last_sentence(text);
    return text;
}

// `mark_seen` records that some mark phrase occurs in the text, which lets «period» count
// everywhere further down. Each replacement works on the result of the previous one, so the trial
// order matters.
std::string spoken_punctuation(std::string text, const std::vector<const SpokenCommands*>& sets) {
    bool mark_seen = false;
    for (const SpokenCommands* set : sets) {
        for (const SpokenMark* mark : marks_in_trial_order(*set)) {
            auto pattern = mark_pattern(mark->words);
            if (!pattern || !pattern->is_match(text)) continue;
            mark_seen = true;
            text = replace_marks(*pattern, text, mark->mark, nullptr);
        }
    }
    if (auto pattern = mark_pattern(gather(sets, &SpokenCommands::full_stop)); pattern && pattern->is_match(text)) {
        mark_seen = true;
        text = replace_marks(*pattern, text, ".", nullptr);
    }
    if (auto pattern = mark_pattern(gather(sets, &SpokenCommands::period))) {
        if (mark_seen) {
            text = replace_marks(*pattern, text, ".", nullptr);
        } else {
            // Alone, «period» is a full stop only at the end or right before a line-break command.
            auto breaks = gather(sets, &SpokenCommands::new_line);
            auto paragraphs = gather(sets, &SpokenCommands::new_paragraph);
            breaks.insert(breaks.end(), paragraphs.begin(), paragraphs.end());
            auto alternation = phrase_pattern(breaks);
            // Matched against the text right after the word: "we are done period" and "done period
            // new line thanks" qualify, "a long period of rest" does not.
            const Regex context =
                core::text::cached_regex(alternation ? "^\\s*(?:$|" + *alternation + ")" : std::string("^\\s*$"));
            text = replace_marks(*pattern, text, ".", &context);
        }
    }
    return text;
}

// In a text with punctuation a command counts only next to a break character or at either end of
// the text, so "We need a new line of products." stays as it is. Without punctuation every match
// is taken. Each replacement eats the separator in front and the marks and spaces behind.
std::string line_breaks(std::string text, std::span<const std::string_view> phrases, std::string_view replacement,
                        bool has_punctuation, bool terminal) {
    auto alternation = phrase_pattern(phrases);
    if (!alternation) return text;
    const Regex pattern = core::text::cached_regex(*alternation);
    std::size_t pos = 0;
    for (std::size_t looked = 0; looked < max_break_matches; ++looked) {
        // The inner block ends the matcher's life before `text` is reassigned below; only the
        // offsets leave it.
        std::size_t s, e;
        {
            Matcher m(pattern, text);
            if (!m.find(pos)) break;
            s = m.start();
            e = m.end();
        }
        // Walks back over horizontal space to the nearest other character; reaching the start of
        // the text also accepts the command.
        if (has_punctuation) {
            std::size_t b = s;
            bool accept = false;
            while (true) {
                if (b == 0) {
                    accept = true;
                    break;
                }
                std::size_t prev = prev_char_start(text, b);
                char32_t c = char_at(text, prev);
                if (!is_horizontal_space(c)) {
                    accept = in(break_chars, c);
                    break;
                }
                b = prev;
            }
            // The side in front did not qualify, so the side behind gets the same test.
            if (!accept) {
                std::size_t a = e;
                while (a < text.size()) {
                    std::size_t next;
                    char32_t c = char_at(text, a, &next);
                    if (!is_horizontal_space(c)) break;
                    a = next;
                }
                accept = a >= text.size() || in(break_chars, char_at(text, a));
            }
            if (!accept) {
                // An empty match must still move forward, or the loop would look at the same place
                // again.
                pos = e > s ? e : e + 1;
                continue;
            }
        }
        std::string_view before(text.data(), s);
        {
            // The separator holds no line break, so it lies in the line in front of the command:
            // searching only that line keeps each command's cost from growing with the whole take.
            const std::size_t last_break = before.find_last_of('\n');
            const std::size_t line = last_break == std::string_view::npos ? 0 : last_break + 1;
            Matcher sep(separator_pattern(), before.substr(line));
            if (sep.find(0)) before = before.substr(0, line + sep.start());
        }
        std::string_view after = std::string_view(text).substr(e);
        std::size_t skip = 0;
        while (skip < after.size() && in(skipped_after_break, static_cast<unsigned char>(after[skip]))) ++skip;
        after = after.substr(skip);

        std::string joined(before);
        joined += replacement;
        // The search goes on behind the replacement. In a repeated "new line new line" the second
        // command finds the inserted line feed in front of it and adds another.
        pos = joined.size();
        // After a real break the next letter starts a line and is raised; for a terminal the case
        // is left alone.
        if (!terminal && !after.empty()) {
            std::size_t next;
            char32_t c = char_at(after, 0, &next);
            if (core::base::is_lowercase(c)) {
                core::base::append_upper(joined, c);
                after = after.substr(next);
            }
        }
        joined += after;
        text = std::move(joined);
    }
    return text;
}

}  // namespace

// "en-US" and "EN_gb" both select "en". Unknown codes are passed over, and a code given twice adds
// its vocabulary twice.
std::vector<const SpokenCommands*> commands_for(const std::vector<std::string>& languages) {
    const auto all = builtin_commands();
    std::vector<const SpokenCommands*> sets;
    for (const auto& code : languages) {
        std::string lower = core::base::to_lower(code);
        lower = lower.substr(0, lower.find_first_of("-_"));
        for (const auto& set : all)
            if (set.code == lower) sets.push_back(&set);
    }
    // With no known language, every vocabulary is used.
    if (sets.empty())
        for (const auto& set : all) sets.push_back(&set);
    return sets;
}

// Longer phrases come first so that "streich das weg" is tried before "streich das", which would
// leave "weg" behind. An empty list gives no pattern, since an empty alternation would match at
// every word boundary.
std::optional<std::string> phrase_pattern(std::span<const std::string_view> phrases) {
    std::vector<std::string_view> sorted(phrases.begin(), phrases.end());
    std::stable_sort(sorted.begin(), sorted.end(), [](std::string_view a, std::string_view b) {
        std::size_t ca = core::base::char_count(a), cb = core::base::char_count(b);
        if (ca != cb) return ca > cb;
        return a < b;
    });
    // Equal phrases are neighbours here because ties in length are sorted by bytes, which
    // std::unique relies on.
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    if (sorted.empty()) return std::nullopt;
    std::string alternation;
    for (std::size_t p = 0; p < sorted.size(); ++p) {
        if (p) alternation += '|';
        bool first = true;
        std::size_t start = 0;
        std::string_view phrase = sorted[p];
        // "new line" becomes new[\s\-]+line, which also matches "new-line" and several spaces.
        // Empty parts between spaces are skipped.
        while (start <= phrase.size()) {
            std::size_t space = phrase.find(' ', start);
            if (space == std::string_view::npos) space = phrase.size();
            if (space > start) {
                if (!first) alternation += "[\\s\\-]+";
                alternation += text::regex_escape(phrase.substr(start, space - start));
                first = false;
            }
            start = space + 1;
        }
    }
    // The word boundaries keep "colon" from matching inside "semicolon".
    return "\\b(?:" + alternation + ")\\b";
}

// A piece of nothing but spaces leaves the flag set for the next piece. Any other first character
// uses it up, even a digit or a quote that has no upper case.
void push_capitalised(std::string& out, std::string_view piece, bool& capitalise_next) {
    if (!capitalise_next) {
        out += piece;
        return;
    }
    std::size_t spaces = 0;
    while (spaces < piece.size() && piece[spaces] == ' ') ++spaces;
    if (spaces == piece.size()) {
        out += piece;
        return;
    }
    capitalise_next = false;
    out += piece.substr(0, spaces);
    std::size_t next;
    char32_t c = char_at(piece, spaces, &next);
    if (core::base::is_lowercase(c))
        core::base::append_upper(out, c);
    else
        out += piece.substr(spaces, next - spaces);
    out += piece.substr(next);
}

// Works in two passes: the first collects the matches that `context` allows on the unchanged text,
// the second builds the output and drops those that follow a determiner or nothing. Without a
// context every match goes on to the second pass.
std::string replace_marks(const Regex& pattern, std::string_view text, std::string_view mark, const Regex* context) {
    struct Span {
        std::size_t start, end;
    };
    std::vector<Span> accepted;
    {
        Matcher m(pattern, text);
        std::size_t pos = 0;
        while (pos <= text.size() && m.find(pos)) {
            std::size_t s = m.start(), e = m.end();
            // Moves `pos` by a whole character to keep it on a boundary. At the end of the text it
            // goes one past the size, which stops the loop.
            auto step_past = [&](std::size_t at) {
                if (at < text.size())
                    char_at(text, at, &pos);
                else
                    pos = at + 1;
            };
            if (context == nullptr) {
                accepted.push_back({s, e});
                if (e > s)
                    pos = e;
                else
                    step_past(e);
                continue;
            }
            if (context->is_match(text.substr(e))) {
                accepted.push_back({s, e});
                if (e > s)
                    pos = e;
                else
                    step_past(e);
                continue;
            }
            // The pattern may have swallowed a mark the context needs to see. The match is tried
            // again without it, and on success that mark stays in the text.
            if (e > s && ascii_marks.find(text[e - 1]) != std::string_view::npos &&
                context->is_match(text.substr(e - 1))) {
                accepted.push_back({s, e - 1});
                pos = e - 1 > s ? e - 1 : e;
                continue;
            }
            step_past(s);
        }
    }

    std::string out;
    out.reserve(text.size() + 8);
    std::size_t last = 0;
    bool capitalise_next = false;
    const auto dets = determiners();
    for (const auto& match : accepted) {
        // A match that begins inside text already replaced is ignored.
        if (match.start < last) continue;
        std::string_view before = core::text::trim_horizontal(text.substr(0, match.start));
        std::size_t word_end = before.size();
        while (word_end > 0 && core::base::is_white_space(char_at(before, prev_char_start(before, word_end))))
            word_end = prev_char_start(before, word_end);
        std::size_t word_start = word_end;
        while (word_start > 0 && !core::base::is_white_space(char_at(before, prev_char_start(before, word_start))))
            word_start = prev_char_start(before, word_start);
        if (word_start == word_end) continue;  // nothing before it: the spoken word stays text
        std::string word = core::base::to_lower(before.substr(word_start, word_end - word_start));
        // `last` does not move on any of these skips, so the spoken word is copied with the next
        // piece.
        if (std::find(dets.begin(), dets.end(), word) != dets.end()) continue;

        push_capitalised(out, text.substr(last, match.start - last), capitalise_next);
        out += mark;
        // Keeps the mark from sticking to what follows: "yes comma(maybe)" gives "yes, (maybe)".
        if (match.end < text.size()) {
            char32_t after = char_at(text, match.end);
            if (!core::base::is_white_space(after) &&
                !(after < 0x80 && ascii_marks.find(static_cast<char>(after)) != std::string_view::npos))
                out += ' ';
        }
        last = match.end;
        if (mark.find_first_of(".!?") != std::string_view::npos) capitalise_next = true;
    }
    push_capitalised(out, text.substr(last), capitalise_next);
    return out;
}

// Scratching comes first because its phrase must stand at the very end of the text, and because
// nothing should be worked out for sentences that go away.
std::string apply_spoken_commands(std::string_view input, const std::vector<std::string>& languages,
                                  const SpokenCommandOptions& options, TerminalTarget target) {
    const bool terminal = target == TerminalTarget::Yes;
    std::string text(input);
    if (text.empty() || !options.spoken_commands) return text;
    const auto sets = commands_for(languages);

    text = scratch_that(std::move(text), sets);
    if (options.self_corrections) text = core::text::remove_corrections(text, languages);
    // A single mark anywhere means the text counts as punctuated, and spoken mark words then stay
    // words.
    if (options.spoken_punctuation && !holds_any(text, sentence_marks))
        text = spoken_punctuation(std::move(text), sets);
    if (options.spoken_lists) text = core::text::format_lists(text, languages);

    // Taken after spoken marks and lists are written, so a mark put in above counts. Both passes
    // below share the value, whatever they remove.
    const bool has_punctuation = holds_any(text, punctuation);
    // For a terminal, both kinds of command become one space, so these passes write no line feed.
    text = line_breaks(std::move(text), gather(sets, &SpokenCommands::new_paragraph), terminal ? " " : "\n\n",
                       has_punctuation, terminal);
    text = line_breaks(std::move(text), gather(sets, &SpokenCommands::new_line), terminal ? " " : "\n", has_punctuation,
                       terminal);
    return text;
}

}  // namespace velto::core::text
