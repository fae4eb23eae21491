// Finding the spoken words that announce list items. Every word list of every language becomes a
// case-insensitive pattern (compiled once through the shared pattern cache); the rules below keep
// ordinary words ("Hold on a second.", "我们是第二次来这里。") from being taken as cues.
#include <algorithm>
#include <charconv>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "core/base/unicode.h"
#include "core/text/spoken_lists.h"
#include "core/text/text_util.h"

namespace velto::core::text {

using core::base::char_at;
using core::base::prev_char_start;
using languages::Language;
using text::Matcher;
using text::Regex;

namespace {

// Characters after which a cue may start (sentence ends, commas, dashes, line breaks).
constexpr std::u32string_view boundary_set =
    U".!?;:,-\u2013\u2014\u2026\n\u3002\uFF01\uFF1F\u3001\uFF0C\uFF1B\uFF1A\u0964\u0965\u061F\u06D4\u060C";
// Characters that must follow a plain ordinal ("First," / "First:").
constexpr std::u32string_view ordinal_separators = U",:;-\u2013\u2014\u060C\uFF0C\u3001\uFF1A";
// Multiples that turn a spoken number into another one in languages without spaces ("第一百").
constexpr std::u32string_view extra_number_chars = U"\u767E\u5343\u4E07";

bool in(std::u32string_view set, char32_t c) { return set.find(c) != std::u32string_view::npos; }

std::string word_pattern(const Language& language, std::string_view alternation) {
    if (language.spaceless) return "(?:" + std::string(alternation) + ")";
    return "\\b(?:" + std::string(alternation) + ")\\b";
}

// The Turkish dotted and dotless i fold together here, as they do in the patterns: "İKİ" is "iki".
std::string number_key(std::string_view word) {
    std::string lower = core::base::to_lower(word);
    std::string out;
    out.reserve(lower.size());
    for (std::size_t i = 0; i < lower.size();) {
        std::size_t next;
        char32_t c = char_at(lower, i, &next);
        if (c == U'\u0131')
            out += 'i';
        else if (c != U'\u0307')
            out.append(lower, i, next - i);
        i = next;
    }
    return out;
}

class CueSearch {
public:
    CueSearch(std::string_view text) : text_(text) {}

    // Every acceptable match of `regex` becomes a cue; `classify` decides kind and number (false:
    // the match is no cue).
    template <typename Classify>
    void search(const Language& language, const Regex& regex, const std::u32string& number_chars, bool plain_ordinal,
                Classify&& classify) {
        Matcher m(regex, text_);
        std::size_t p = 0;
        while (p <= text_.size() && m.find(p)) {
            const std::size_t s = m.start(), e = m.end();
            if (language.spaceless && e < text_.size() && in(number_chars, char_at(text_, e))) {
                char_at(text_, s, &p);  // a cue may still start inside this match
                continue;
            }
            if (e > s)
                p = e;
            else if (e < text_.size())
                char_at(text_, e, &p);
            else
                p = e + 1;
            ListCue cue;
            if (!classify(m, cue)) continue;
            if ((language.spaceless || plain_ordinal) && !at_boundary(text_, s)) continue;
            const bool overlaps =
                std::any_of(cues_.begin(), cues_.end(), [&](const ListCue& c) { return c.start < e && s < c.end; });
            if (overlaps) continue;
            cue.language = language.code;
            cue.rtl = language.rtl;
            cue.spaceless = language.spaceless;
            cue.plain_ordinal = plain_ordinal;
            cue.start = s;
            cue.end = e;
            cues_.push_back(cue);
        }
    }

    std::vector<ListCue> take_sorted() {
        std::stable_sort(cues_.begin(), cues_.end(),
                         [](const ListCue& a, const ListCue& b) { return a.start < b.start; });
        return std::move(cues_);
    }

private:
    std::string_view text_;
    std::vector<ListCue> cues_;
};

std::u32string number_chars_of(const Language& language) {
    std::u32string chars(extra_number_chars);
    if (!language.spaceless) return chars;
    for (const auto& entry : language.lists.number_words)
        for (const auto& alternative : split_alternatives(entry))
            for (std::size_t i = 0; i < alternative.size();) chars += char_at(alternative, i, &i);
    return chars;
}

// One numbered word list entry ("Firstly" / "First,") as a compiled search; its position is the number.
struct OrdinalSearch {
    Regex regex;
    unsigned number = 0;
};

// Everything the cue search needs of one language, compiled: built once per built-in language.
struct CuePlan {
    std::u32string number_chars;
    // Matches wherever any of the searches below could start a match: a text it does not match
    // holds none of the language's cues, and the language is skipped whole.
    std::optional<Regex> any;
    std::optional<Regex> next, bullet, numbered;
    std::vector<std::vector<std::string>> number_keys;  // the folded alternatives of each number word
    std::vector<OrdinalSearch> ordinals, plain_ordinals;
};

std::optional<Regex> compiled_words(const Language& language, std::string_view alternation) {
    if (alternation.empty()) return std::nullopt;
    return core::text::cached_regex(word_pattern(language, alternation));
}

std::vector<OrdinalSearch> ordinal_searches(const Language& language, const std::vector<std::string>& entries) {
    std::vector<OrdinalSearch> out;
    for (std::size_t k = 0; k < entries.size(); ++k) {
        auto regex = compiled_words(language, list_pattern(std::span(&entries[k], 1)));
        if (regex) out.push_back({std::move(*regex), static_cast<unsigned>(k + 1)});
    }
    return out;
}

CuePlan make_plan(const Language& language) {
    const auto& lists = language.lists;
    CuePlan plan;
    plan.number_chars = number_chars_of(language);
    plan.next = compiled_words(language, list_pattern(lists.next));
    plan.bullet = compiled_words(language, list_pattern(lists.bullet));

    // "Point one", "Punkt eins", "第一": a prefix word, then a number word or the digits 1 to 10.
    if (!lists.number_prefix.empty() && !lists.number_words.empty()) {
        std::vector<std::string> numbers = lists.number_words;
        for (int n = 1; n <= 10; ++n) numbers.push_back(std::to_string(n));
        std::string prefix = list_pattern(lists.number_prefix);
        std::string number = list_pattern(numbers);
        if (!prefix.empty() && !number.empty()) {
            for (const auto& entry : lists.number_words) {
                plan.number_keys.emplace_back();
                for (const auto& alternative : split_alternatives(entry))
                    plan.number_keys.back().push_back(number_key(alternative));
            }
            plan.numbered = compiled_words(language, "(?:" + prefix + ")[\\s\\-]*(" + number + ")");
        }
    }
    // "Firstly", "Erstens", "首先" and the plain "First,".
    plan.ordinals = ordinal_searches(language, lists.ordinals);
    plan.plain_ordinals = ordinal_searches(language, lists.plain_ordinals);

    // Every search's match starts with one of these alternatives (after a word boundary where
    // words are spaced), so one search for all of them tells whether any search can find a cue.
    std::vector<std::string> starts;
    for (const auto* entries :
         {&lists.next, &lists.bullet, &lists.number_prefix, &lists.ordinals, &lists.plain_ordinals})
        starts.insert(starts.end(), entries->begin(), entries->end());
    const std::string alternation = list_pattern(starts);
    if (!alternation.empty())
        plan.any =
            core::text::cached_regex(language.spaceless ? "(?:" + alternation + ")" : "\\b(?:" + alternation + ")");
    return plan;
}

// The plan of a built-in language is kept for the life of the process (the table never changes);
// any other record gets a plan of its own for each search.
std::shared_ptr<const CuePlan> plan_for(const Language& language) {
    const auto& table = languages::table();
    const auto it = table.find(language.code);
    if (it == table.end() || &it->second != &language) return std::make_shared<const CuePlan>(make_plan(language));
    static std::mutex lock;
    static auto* plans = new std::unordered_map<const Language*, std::shared_ptr<const CuePlan>>;
    {
        std::lock_guard guard(lock);
        if (const auto found = plans->find(&language); found != plans->end()) return found->second;
    }
    auto plan = std::make_shared<const CuePlan>(make_plan(language));  // outside the lock
    std::lock_guard guard(lock);
    return plans->try_emplace(&language, std::move(plan)).first->second;
}

}  // namespace

std::vector<std::string> split_alternatives(std::string_view entry) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        std::size_t bar = entry.find('|', start);
        std::string_view piece =
            core::text::trim_horizontal(entry.substr(start, bar == entry.npos ? entry.npos : bar - start));
        if (!piece.empty()) out.emplace_back(piece);
        if (bar == entry.npos) break;
        start = bar + 1;
    }
    return out;
}

std::string list_pattern(std::span<const std::string> entries) {
    std::vector<std::string> alternatives;
    for (const auto& entry : entries)
        for (auto& alternative : split_alternatives(entry)) alternatives.push_back(std::move(alternative));
    return core::text::phrase_alternation(alternatives);
}

bool at_boundary(std::string_view text, std::size_t offset) {
    std::size_t i = std::min(offset, text.size());
    while (i > 0) {
        i = prev_char_start(text, i);
        char32_t c = char_at(text, i);
        if (c == U'\n' || !core::base::is_white_space(c)) return in(boundary_set, c);
    }
    return true;
}

std::vector<ListCue> find_cues(std::string_view text, std::span<const Language* const> languages) {
    CueSearch found(text);
    if (text.empty()) return {};

    auto kind_only = [](CueKind kind) {
        return [kind](const Matcher&, ListCue& cue) {
            cue.kind = kind;
            return true;
        };
    };
    // The languages whose words may occur in the text at all, each with its plan, in order.
    std::vector<std::pair<const Language*, std::shared_ptr<const CuePlan>>> candidates;
    for (const Language* language : languages) {
        auto plan = plan_for(*language);
        if (plan->any && plan->any->is_match(text)) candidates.emplace_back(language, std::move(plan));
    }

    for (const auto& [language, plan] : candidates)
        if (plan->next) found.search(*language, *plan->next, plan->number_chars, false, kind_only(CueKind::Next));
    for (const auto& [language, plan] : candidates)
        if (plan->bullet) found.search(*language, *plan->bullet, plan->number_chars, false, kind_only(CueKind::Bullet));
    for (const auto& [language_record, plan] : candidates) {
        const Language& language = *language_record;
        if (plan->numbered) {
            const auto& keys = plan->number_keys;
            auto classify = [&keys](const Matcher& m, ListCue& cue) {
                std::string_view spoken = m.group(1);
                if (!spoken.empty() &&
                    std::all_of(spoken.begin(), spoken.end(), [](char c) { return c >= '0' && c <= '9'; })) {
                    unsigned value = 0;
                    auto [ptr, ec] = std::from_chars(spoken.data(), spoken.data() + spoken.size(), value);
                    if (ec != std::errc() || value < 1 || value > 10) return false;
                    cue.kind = CueKind::Numbered;
                    cue.number = value;
                    return true;
                }
                std::string key = number_key(spoken);
                for (std::size_t k = 0; k < keys.size(); ++k) {
                    if (std::find(keys[k].begin(), keys[k].end(), key) != keys[k].end()) {
                        cue.kind = CueKind::Numbered;
                        cue.number = static_cast<unsigned>(k + 1);
                        return true;
                    }
                }
                return false;
            };
            found.search(language, *plan->numbered, plan->number_chars, false, classify);
        }
        for (const auto& ordinal : plan->ordinals)
            found.search(language, ordinal.regex, plan->number_chars, false,
                         [number = ordinal.number](const Matcher&, ListCue& cue) {
                             cue.kind = CueKind::Numbered;
                             cue.number = number;
                             return true;
                         });
        // "First,": a plain ordinal counts only at a boundary and, where words are spaced, only with
        // a separator right after it ("First time" is no cue).
        for (const auto& ordinal : plan->plain_ordinals)
            found.search(language, ordinal.regex, plan->number_chars, true,
                         [&, number = ordinal.number](const Matcher& m, ListCue& cue) {
                             if (!language.spaceless) {
                                 const std::size_t e = m.end();
                                 if (e >= text.size() || !in(ordinal_separators, char_at(text, e))) return false;
                             }
                             cue.kind = CueKind::Numbered;
                             cue.number = number;
                             return true;
                         });
    }
    return found.take_sorted();
}

}  // namespace velto::core::text
