// Writing a spoken list: which of the found cues form the list (one numbered run 1, 2, 3, ...
// without gaps, every bullet, next-item cues after a listed cue), the intro before it, and one
// marked line per item.
#include "core/text/spoken_lists.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <set>
#include <stdexcept>

#include "core/base/panic.h"
#include "core/base/unicode.h"
#include "core/text/text_util.h"

namespace velto::core::text {

using core::base::char_at;
using core::base::prev_char_start;

namespace {

// These come off the front of each item, and off both ends when a plain-ordinal item is tested.
constexpr std::u32string_view separator_set = U",:;-\u2013\u2014\u060C\uFF0C\u3001\uFF1A\uFF1B";
constexpr std::u32string_view sentence_end_set = U".!?\u3002\uFF01\uFF1F\u0964\u061F\u2026";
// Unlike the comma, these characters inside an item mark it as running text. They are looked for
// after the closing punctuation has come off, so "milk." passes and "milk. Then eggs" does not.
constexpr std::u32string_view inner_stop_set = U".!?;\u3002\uFF01\uFF1F\uFF1B\u0964\u061F\u2026\n";
// Dash, colon and full stop are absent, so an item keeps them at its end: "milk." stays "milk.".
constexpr std::u32string_view item_end_set = U",;\uFF0C\u3001\uFF1B\u060C";
// The colon is absent on purpose of layout: "We need:" stays whole above the list, while "We
// need," loses its comma.
constexpr std::u32string_view intro_end_set = U",;-\u2013\u2014\uFF0C\u3001\uFF1B\u060C";

// A strong right-to-left character put before the marker, so the line's direction does not hang on
// the first letter of the item.
constexpr std::string_view right_to_left_mark = "\u200F";

// Words that, opening the item after a plain ordinal, show a sentence rather than a list item
// ("First, I need milk.").
struct PronounRow {
    std::string_view code;
    std::vector<std::string_view> words;
};
// Words are stored in lower case and without apostrophes; "j" is there because "j'ai" is cut to
// "j" before the lookup.
const std::array<PronounRow, 7> pronouns{{
    {"en", {"i", "we", "you", "he", "she", "it", "they", "there", "this", "that"}},
    {"de", {"ich", "wir", "du", "ihr", "er", "sie", "es", "man"}},
    {"fr", {"je", "j", "nous", "vous", "tu", "il", "elle", "ils", "elles", "on"}},
    {"es", {"yo", "nosotros", "nosotras", "vosotros", "tú", "usted", "él", "ella", "ellos", "ellas"}},
    {"it", {"io", "noi", "voi", "tu", "lui", "lei", "loro"}},
    {"pt", {"eu", "nós", "você", "vocês", "ele", "ela", "eles", "elas"}},
    {"nl", {"ik", "wij", "we", "jij", "hij", "zij", "ze"}},
}};

bool in(std::u32string_view set, char32_t c) { return set.find(c) != std::u32string_view::npos; }

// A trailing "and" (in the languages that have such a short word) left at the end of an item.
const text::Regex& conjunction_pattern() {
    // Compiled once, on first use. The pattern needs a comma or white space before the word, so
    // "milk, and" is cut to "milk" while an item that is just "and" or ends in "sand" is
    // untouched.
    static const text::Regex pattern = [] {
        auto compiled = text::Regex::compile("(?i)[,\\s]+(and|und|et|e|y|en|ed)$", text::Regex::Letters::IgnoreCase);
        if (!compiled) base::panic_with("conjunction pattern: " + compiled.error());
        return std::move(*compiled);
    }();
    return pattern;
}

template <typename Pred>
std::string_view trim_front_while(std::string_view s, Pred pred) {
    // Steps by decoded characters, so a multi-byte character is never split. The result is a view
    // into the same text.
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t next;
        if (!pred(char_at(s, i, &next))) break;
        i = next;
    }
    return s.substr(i);
}

template <typename Pred>
std::string_view trim_back_while(std::string_view s, Pred pred) {
    std::size_t end = s.size();
    while (end > 0) {
        std::size_t prev = prev_char_start(s, end);
        if (!pred(char_at(s, prev))) break;
        end = prev;
    }
    return s.substr(0, end);
}

auto white_or(std::u32string_view set) {
    // The view is captured by value and points at the constant sets above, so the returned
    // predicate may outlive this call.
    return [set](char32_t c) { return core::base::is_white_space(c) || in(set, c); };
}

bool is_pronoun(std::string_view code, std::string_view word) {
    // The word must already be in lower case. A language without a row gives false, so its items
    // are never refused for their first word.
    for (const auto& row : pronouns)
        if (row.code == code) return std::find(row.words.begin(), row.words.end(), word) != row.words.end();
    return false;
}

// Whether the item after a plain-ordinal cue reads like a short list item rather than a sentence.
bool plain_ordinal_item(std::string_view text, const std::vector<ListCue>& cues, const ListCue& cue) {
    // Cues are sorted by start, so the first one at or after this cue's end bounds the item,
    // whether or not it later joins the list. The last cue's item runs to the end of the text.
    std::size_t until = text.size();
    for (const auto& other : cues)
        if (other.start >= cue.end) {
            until = other.start;
            break;
        }
    std::string_view item = text.substr(cue.end, until - cue.end);
    item = trim_back_while(trim_front_while(item, white_or(separator_set)), white_or(separator_set));
    item = trim_back_while(item, white_or(sentence_end_set));
    // char_at moves i forward through its out parameter, which is why the loop header has no step.
    for (std::size_t i = 0; i < item.size();)
        if (in(inner_stop_set, char_at(item, i, &i))) return false;
    // The tests below split words at white space, so a spaceless cue is judged by the inner stops
    // alone.
    if (cue.spaceless) return true;

    std::vector<std::string_view> words;
    for (std::size_t i = 0; i < item.size();) {
        while (i < item.size()) {
            std::size_t next;
            if (!core::base::is_white_space(char_at(item, i, &next))) break;
            i = next;
        }
        std::size_t start = i;
        while (i < item.size()) {
            std::size_t next;
            if (core::base::is_white_space(char_at(item, i, &next))) break;
            i = next;
        }
        if (i > start) words.push_back(item.substr(start, i - start));
    }
    // Six words still pass, seven do not. An empty item has no words and passes.
    if (words.size() > 6) return false;

    std::string_view first = words.empty() ? std::string_view{} : words.front();
    for (std::size_t i = 0; i < first.size();) {
        std::size_t next;
        char32_t c = char_at(first, i, &next);
        if (c == U'\'' || c == U'\u2019') {
            first = first.substr(0, i);
            break;
        }
        i = next;
    }
    // Quotes, brackets or commas stuck to the word would otherwise hide it from the table, as in
    // "(we" or "you,".
    first = trim_back_while(trim_front_while(first, [](char32_t c) { return !core::base::is_alphanumeric(c); }),
                            [](char32_t c) { return !core::base::is_alphanumeric(c); });
    return !is_pronoun(cue.language, core::base::to_lower(first));
}

std::string capitalise_item(std::string_view item, std::string_view code) {
    if (item.empty()) return {};
    std::size_t next;
    char32_t c = char_at(item, 0, &next);
    // Turkish and Azerbaijani write the capital of "i" with a dot, which the general mapping would
    // lose.
    if (c == U'i' && (code == "tr" || code == "az")) return "\u0130" + std::string(item.substr(next));
    return core::text::capitalize_first(item);
}

}  // namespace

std::string format_lists(std::string_view text, const std::vector<std::string>& codes) {
    const std::vector<const languages::Language*> records = languages::for_codes(codes);
    if (text.empty() || records.empty()) return std::string(text);
    const std::vector<ListCue> cues = find_cues(text, records);
    if (cues.empty()) return std::string(text);

    // The numbered run: 1, 2, 3, ... without gaps; a later "one" starts it again.
    std::vector<const ListCue*> run;
    // Run and listed hold pointers into cues, which must not change from here on. Spoken numbers
    // 1, 2, 4, 3 give the run 1, 2, 3; the 4 is passed over and its words stay in the text of item
    // 2. With 1, 2, 1, 2, 3 the second "one" drops the first run, whose words then fall before the
    // list.
    unsigned expected = 1;
    for (const auto& cue : cues) {
        if (cue.kind != CueKind::Numbered) continue;
        if (cue.number == expected) {
            run.push_back(&cue);
            expected = cue.number + 1;
        } else if (cue.number == 1) {
            run.assign(1, &cue);
            expected = 2;
        }
    }
    // One plain ordinal puts the whole run under test, and one item that reads like a sentence
    // discards all of it, including cues that are not plain ordinals.
    if (std::any_of(run.begin(), run.end(), [](const ListCue* c) { return c->plain_ordinal; })) {
        for (const ListCue* cue : run)
            if (!plain_ordinal_item(text, cues, *cue)) {
                // Clearing invalidates the loop's iterators, so the break must follow at once.
                run.clear();
                break;
            }
    }
    // A lone "one" is too weak to make a list unless a next-item cue follows it.
    if (run.size() == 1) {
        const std::size_t after = run.front()->end;
        if (std::none_of(cues.begin(), cues.end(),
                         [&](const ListCue& c) { return c.kind == CueKind::Next && c.start > after; }))
            run.clear();
    }
    // Cues never overlap, so the start offset is enough to identify one.
    std::set<std::size_t> run_starts;
    for (const ListCue* cue : run) run_starts.insert(cue->start);

    std::vector<const ListCue*> listed;
    for (const auto& cue : cues) {
        // A next-item cue counts only once something is listed; before that its words are ordinary
        // text and end up in the intro. Order of cues is kept, so listed stays sorted by start.
        bool keep = cue.kind == CueKind::Bullet || (cue.kind == CueKind::Numbered && run_starts.count(cue.start) > 0) ||
                    (cue.kind == CueKind::Next && !listed.empty());
        if (keep) listed.push_back(&cue);
    }
    if (listed.empty()) return std::string(text);

    std::string_view intro = core::base::trim_white(text.substr(0, listed.front()->start));
    if (!intro.empty()) {
        std::size_t prev = prev_char_start(intro, intro.size());
        while (!intro.empty() && in(intro_end_set, char_at(intro, prev))) {
            intro = intro.substr(0, prev);
            if (!intro.empty()) prev = prev_char_start(intro, intro.size());
        }
    }

    std::vector<std::string> lines;
    unsigned previous = 0;
    bool numbered = false;
    for (std::size_t i = 0; i < listed.size(); ++i) {
        const ListCue& cue = *listed[i];
        // An item reaches to the next listed cue, so the words of cues that were not kept remain
        // part of it.
        const std::size_t until = i + 1 < listed.size() ? listed[i + 1]->start : text.size();
        std::string_view item = core::base::trim_white(text.substr(cue.end, until - cue.end));
        item = trim_front_while(item, white_or(separator_set));
        item = trim_back_while(item, white_or(item_end_set));
        text::Matcher conjunction(conjunction_pattern(), item);
        // Runs after the end trim, because the pattern is anchored to the last character of the
        // item.
        if (conjunction.find(0) && conjunction.start() > 0) item = item.substr(0, conjunction.start());
        std::string body = capitalise_item(item, cue.language);

        bool numbered_item = false;
        unsigned number = 0;
        if (cue.kind == CueKind::Numbered) {
            numbered_item = true;
            // A spoken number is written as spoken; a next-item cue continues from the item before
            // it, so "second eggs, next bread" gives "2. Eggs" and "3. Bread". After a bullet it
            // becomes another bullet.
            number = cue.number;
        } else if (cue.kind == CueKind::Next && numbered) {
            numbered_item = true;
            number = previous + 1;
        }
        if (numbered_item) {
            previous = number;
            numbered = true;
        } else {
            numbered = false;
        }
        // Skipped only after the number was recorded, so an empty item 1 followed by "next milk"
        // still gives "2. Milk".
        if (body.empty()) continue;

        std::string line;
        if (cue.rtl) line += right_to_left_mark;
        line += numbered_item ? std::to_string(number) + ". " : std::string("- ");
        line += body;
        lines.push_back(std::move(line));
    }
    // With no item text at all, the input is returned so that the spoken words are not lost.
    if (lines.empty()) return std::string(text);

    std::string out(intro);
    if (!out.empty()) out += '\n';
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) out += '\n';
        out += lines[i];
    }
    return out;
}

}  // namespace velto::core::text
