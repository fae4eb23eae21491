// Finding the spoken words that announce list items. Every word list of every language becomes a
// case-insensitive pattern, compiled once per built-in language and kept; the rules below keep
// ordinary words ("Hold on a second.", "我们是第二次来这里。") from being taken as cues. Before any
// pattern runs, one walk over the case-folded text looks up all list words of the languages asked
// for, and only the patterns whose words occur are run: with every language asked for, most of
// them are not, and a take without list words runs none. The kept plans and word indexes are
// shared under a lock.
#include <unicode/stringoptions.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <map>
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

    return plan;
}

// The text as the quick word test below compares it: full case folding, with the dotless i read
// as i and the combining dot above dropped. Every character maps on its own, so whatever a
// case-insensitive list pattern matches folds to a piece of the folded text that begins with the
// folded first word of one of the pattern's alternatives.
std::string loose_fold(std::string_view text) {
    icu::UnicodeString folded =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    folded.foldCase(U_FOLD_CASE_DEFAULT);
    folded.findAndReplace(icu::UnicodeString(static_cast<UChar32>(0x0131)),
                          icu::UnicodeString(static_cast<UChar32>('i')));
    folded.findAndReplace(icu::UnicodeString(static_cast<UChar32>(0x0307)), icu::UnicodeString());
    std::string out;
    folded.toUTF8String(out);
    return out;
}

// The folded text with every run of white space and hyphens as one space, as the patterns join
// the words of a phrase ("[\\s\\-]+"): list words written so are found whole by one walk.
std::string squeeze_separators(std::string_view folded) {
    std::string out;
    out.reserve(folded.size());
    bool in_run = false;
    for (std::size_t i = 0; i < folded.size();) {
        std::size_t next;
        const char32_t c = char_at(folded, i, &next);
        if (c == U'-' || core::base::is_white_space(c)) {
            if (!in_run) out += ' ';
            in_run = true;
        } else {
            out.append(folded, i, next - i);
            in_run = false;
        }
        i = next;
    }
    return out;
}

// A word character as the patterns' \b sees one.
bool is_word_char(UChar32 c) {
    return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) ||
           (U_GET_GC_MASK(c) & (U_GC_M_MASK | U_GC_ND_MASK | U_GC_PC_MASK)) != 0 || c == 0x200C || c == 0x200D;
}

// Characters \b looks past when it judges the character before a position.
bool is_extend_or_format(UChar32 c) {
    return u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND) || u_charType(c) == U_FORMAT_CHAR;
}

UChar32 code_point_at(std::string_view s, std::size_t i) { return static_cast<UChar32>(char_at(s, i)); }

UChar32 last_code_point(std::string_view s) { return code_point_at(s, prev_char_start(s, s.size())); }

// Each language's searches are numbered: 0 next-item words, 1 bullets, 2 prefixed numbers, then
// one per ordinal entry, then one per plain ordinal entry.
std::size_t search_count(const Language& language) {
    return 3 + language.lists.ordinals.size() + language.lists.plain_ordinals.size();
}

// Every list word of a set of languages, whole (its words joined by one space), in a byte tree,
// each leading to the search that uses it: one walk over the folded text, its separators squeezed,
// tells which searches may find anything, so a take without list words runs no pattern at all.
// Where words are spaced, a list word counts only where the patterns' word boundaries allow it
// (after a character that is no word character, and, unless a number may follow straight on,
// before one).
class CueWordIndex {
public:
    explicit CueWordIndex(std::span<const Language* const> languages) {
        root_.fill(0);
        for (const Language* record : languages) {
            const Language& language = *record;
            const auto& lists = language.lists;
            const std::size_t base = count_;
            count_ += search_count(language);
            first_search_.push_back(base);
            auto add_entries = [&](const std::vector<std::string>& entries, auto search_of) {
                for (std::size_t k = 0; k < entries.size(); ++k)
                    for (const auto& alternative : split_alternatives(entries[k])) {
                        const std::string key = squeeze_separators(loose_fold(core::base::to_lower(alternative)));
                        const std::size_t search = base + search_of(k);
                        if (key.empty()) {
                            always_.push_back(search);  // no word to look for: always run
                            continue;
                        }
                        Entry e{search, false, false};
                        if (!language.spaceless) {
                            e.at_word_start = is_word_char(code_point_at(key, 0));
                            e.at_word_end = &entries != &lists.number_prefix && is_word_char(last_code_point(key));
                        }
                        add(key, e);
                    }
            };
            const std::size_t ordinals = lists.ordinals.size();
            add_entries(lists.next, [](std::size_t) { return std::size_t{0}; });
            add_entries(lists.bullet, [](std::size_t) { return std::size_t{1}; });
            add_entries(lists.number_prefix, [](std::size_t) { return std::size_t{2}; });
            add_entries(lists.ordinals, [](std::size_t k) { return 3 + k; });
            add_entries(lists.plain_ordinals, [ordinals](std::size_t k) { return 3 + ordinals + k; });
        }
    }

    // Where the searches of the set's language `l` begin in present()'s answer.
    std::size_t first_search(std::size_t l) const { return first_search_[l]; }

    // For each search of the set's languages, whether one of its words occurs in the folded text
    // (separators squeezed) where it may.
    std::vector<bool> present(std::string_view folded) const {
        std::vector<bool> found(count_, false);
        for (const std::size_t l : always_) found[l] = true;
        bool after_word = false;  // the character before, extending and format characters skipped
        for (std::size_t p = 0; p < folded.size();) {
            std::size_t next = p;
            const UChar32 c = static_cast<UChar32>(char_at(folded, p, &next));
            const bool word_start = !after_word;
            std::uint32_t node = root_[static_cast<unsigned char>(folded[p])];
            for (std::size_t i = p + 1; node != 0; ++i) {
                for (const Entry& e : nodes_[node].entries) {
                    if (found[e.search] || (e.at_word_start && !word_start)) continue;
                    if (e.at_word_end && i < folded.size() && is_word_char(code_point_at(folded, i))) continue;
                    found[e.search] = true;
                }
                if (i >= folded.size()) break;
                node = child(node, static_cast<unsigned char>(folded[i]));
            }
            if (!is_extend_or_format(c)) after_word = is_word_char(c);
            p = next;
        }
        return found;
    }

private:
    struct Entry {
        std::size_t search;
        bool at_word_start;
        bool at_word_end;
    };
    struct Node {
        std::vector<std::pair<unsigned char, std::uint32_t>> next;
        std::vector<Entry> entries;  // of the list words that end here
    };

    std::uint32_t child(std::uint32_t node, unsigned char byte) const {
        for (const auto& [b, n] : nodes_[node].next)
            if (b == byte) return n;
        return 0;
    }

    void add(std::string_view key, Entry entry) {
        auto new_node = [this] {
            nodes_.emplace_back();
            return static_cast<std::uint32_t>(nodes_.size() - 1);
        };
        std::uint32_t node = root_[static_cast<unsigned char>(key[0])];
        if (node == 0) node = root_[static_cast<unsigned char>(key[0])] = new_node();
        for (std::size_t i = 1; i < key.size(); ++i) {
            const unsigned char byte = static_cast<unsigned char>(key[i]);
            std::uint32_t next = child(node, byte);
            if (next == 0) {
                next = new_node();
                nodes_[node].next.emplace_back(byte, next);
            }
            node = next;
        }
        nodes_[node].entries.push_back(entry);
    }

    std::size_t count_ = 0;
    std::vector<std::size_t> first_search_;
    std::array<std::uint32_t, 256> root_;
    std::vector<Node> nodes_{1};  // node 0 stands for "none"
    std::vector<std::size_t> always_;
};

bool built_in(const Language& language) {
    const auto& table = languages::table();
    const auto it = table.find(language.code);
    return it != table.end() && &it->second == &language;
}

// The index of a set of built-in languages is kept (a few sets at a time: a person uses one or two);
// a set with any other record gets an index of its own for each search.
std::shared_ptr<const CueWordIndex> index_for(std::span<const Language* const> languages) {
    if (!std::all_of(languages.begin(), languages.end(), [](const Language* l) { return built_in(*l); }))
        return std::make_shared<const CueWordIndex>(languages);
    static std::mutex lock;
    static auto* indexes = new std::map<std::vector<const Language*>, std::shared_ptr<const CueWordIndex>>;
    std::vector<const Language*> key(languages.begin(), languages.end());
    {
        std::lock_guard guard(lock);
        if (const auto found = indexes->find(key); found != indexes->end()) return found->second;
    }
    auto index = std::make_shared<const CueWordIndex>(languages);  // outside the lock
    std::lock_guard guard(lock);
    if (indexes->size() >= 16) indexes->clear();
    return indexes->try_emplace(std::move(key), std::move(index)).first->second;
}

// The plan of a built-in language is kept for the life of the process (the table never changes);
// any other record gets a plan of its own for each search.
std::shared_ptr<const CuePlan> plan_for(const Language& language) {
    if (!built_in(language)) return std::make_shared<const CuePlan>(make_plan(language));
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

namespace {

// Every search of the languages, in the order that decides overlaps; `may_find` (indexed as the
// word index numbers the searches) skips the searches whose words are not in the text.
std::vector<ListCue> search_cues(std::string_view text, std::span<const Language* const> languages,
                                 const CueWordIndex* index, const std::vector<bool>* may_find) {
    CueSearch found(text);
    auto kind_only = [](CueKind kind) {
        return [kind](const Matcher&, ListCue& cue) {
            cue.kind = kind;
            return true;
        };
    };
    struct Candidate {
        const Language* language;
        std::shared_ptr<const CuePlan> plan;
        std::size_t first_search;
    };
    std::vector<Candidate> candidates;
    for (std::size_t l = 0; l < languages.size(); ++l) {
        const std::size_t first = index ? index->first_search(l) : 0;
        if (may_find &&
            std::none_of(may_find->begin() + static_cast<std::ptrdiff_t>(first),
                         may_find->begin() + static_cast<std::ptrdiff_t>(first + search_count(*languages[l])),
                         [](bool b) { return b; }))
            continue;
        candidates.push_back({languages[l], plan_for(*languages[l]), first});
    }
    auto runs = [&](const Candidate& c, std::size_t search) {
        return !may_find || (*may_find)[c.first_search + search];
    };

    for (const auto& c : candidates)
        if (c.plan->next && runs(c, 0))
            found.search(*c.language, *c.plan->next, c.plan->number_chars, false, kind_only(CueKind::Next));
    for (const auto& c : candidates)
        if (c.plan->bullet && runs(c, 1))
            found.search(*c.language, *c.plan->bullet, c.plan->number_chars, false, kind_only(CueKind::Bullet));
    for (const auto& c : candidates) {
        const Language& language = *c.language;
        const CuePlan& plan = *c.plan;
        if (plan.numbered && runs(c, 2)) {
            const auto& keys = plan.number_keys;
            auto classify = [&keys](const Matcher& m, ListCue& cue) {
                std::string_view spoken = m.group(1);
                if (!spoken.empty() &&
                    std::all_of(spoken.begin(), spoken.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) {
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
            found.search(language, *plan.numbered, plan.number_chars, false, classify);
        }
        for (const auto& ordinal : plan.ordinals)
            if (runs(c, 3 + ordinal.number - 1))
                found.search(language, ordinal.regex, plan.number_chars, false,
                             [number = ordinal.number](const Matcher&, ListCue& cue) {
                                 cue.kind = CueKind::Numbered;
                                 cue.number = number;
                                 return true;
                             });
        // "First,": a plain ordinal counts only at a boundary and, where words are spaced, only with
        // a separator right after it ("First time" is no cue).
        const std::size_t ordinals = language.lists.ordinals.size();
        for (const auto& ordinal : plan.plain_ordinals)
            if (runs(c, 3 + ordinals + ordinal.number - 1))
                found.search(language, ordinal.regex, plan.number_chars, true,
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

}  // namespace

namespace detail {

std::vector<ListCue> find_cues_searching_everything(std::string_view text, std::span<const Language* const> languages) {
    if (text.empty()) return {};
    return search_cues(text, languages, nullptr, nullptr);
}

}  // namespace detail

std::vector<ListCue> find_cues(std::string_view text, std::span<const Language* const> languages) {
    if (text.empty()) return {};
    const auto index = index_for(languages);
    const std::vector<bool> may_find = index->present(squeeze_separators(loose_fold(text)));
    return search_cues(text, languages, index.get(), &may_find);
}

}  // namespace velto::core::text
