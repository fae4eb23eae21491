/*
 * Cleans one dictated text in a fixed order: trim, cut invented endings, drop filler words, drop
 * repeated words, then tidy the spacing. clean_text drives the steps and leaves some out according
 * to the level. The patterns and word lists come from the shared RULES object. Spacing comes last
 * because the removals before it can leave stray spaces and a small first letter.
 */
#include "core/text/cleanup.h"

#include <stdexcept>
#include <vector>

#include "core/base/panic.h"
#include "core/base/unicode.h"
#include "core/text/cleanup_rules.h"
#include "core/text/text_util.h"

namespace velto::core::text {

using namespace velto::core::base;

std::string_view level_name(CleanupLevel level) {
    switch (level) {
        case CleanupLevel::Raw: return "raw";
        case CleanupLevel::Light: return "light";
        case CleanupLevel::Standard: return "standard";
        case CleanupLevel::Strong: return "strong";
    }
    // Reached only by a value outside the enumeration, such as a number cast to it.
    return "standard";
}

// Goes through level_name, so the spellings are kept in one place. The comparison is exact: "Raw"
// gives no level.
std::optional<CleanupLevel> level_from_name(std::string_view name) {
    for (auto level : {CleanupLevel::Raw, CleanupLevel::Light, CleanupLevel::Standard, CleanupLevel::Strong})
        if (level_name(level) == name) return level;
    return std::nullopt;
}

// The whole code has to match: "pt" gives "portuguese", "pt-br" gives "multilingual".
std::string_view profile_for_language(std::optional<std::string_view> language) {
    if (!language) return "multilingual";
    std::string code = ascii_lower(*language);
    if (code == "de") return "german";
    if (code == "en") return "english";
    if (code == "fr") return "french";
    if (code == "pt") return "portuguese";
    return "multilingual";
}

namespace {

bool is_filler_punctuation(char32_t c) { return c == '!' || c == ',' || c == '.' || c == ':' || c == ';' || c == '?'; }

// The filler words of the chosen profile that are safe to remove in the chosen language.
std::vector<std::string_view> safe_filler_words(const CleanupRules& rules, const CleanupOptions& options) {
    // An unknown profile name falls back to "multilingual"; rules without that profile cannot be
    // used and end in a panic.
    auto profile = rules.profiles.find(options.profile);
    if (profile == rules.profiles.end()) profile = rules.profiles.find("multilingual");
    if (profile == rules.profiles.end()) base::panic("rules.json defines the multilingual profile");

    // A language fixed by the profile wins over the one in the options. A language without a list
    // of its own, or no language, leads to the "default" list.
    std::optional<std::string> language = profile->second.language;
    if (!language) language = options.language;
    const std::set<std::string, std::less<>>* safe = nullptr;
    if (language) {
        if (auto it = rules.safe_fillers.find(to_lower(*language)); it != rules.safe_fillers.end()) safe = &it->second;
    }
    if (!safe) {
        auto it = rules.safe_fillers.find("default");
        if (it == rules.safe_fillers.end()) base::panic("rules.json defines the default safe fillers");
        safe = &it->second;
    }
    // The views point into the rules. Those passed by clean_text live as long as the program, so
    // the views stay valid.
    std::vector<std::string_view> words;
    for (const auto& w : profile->second.filler_words) {
        std::string key = to_lower(trim_white(w));
        if (!key.empty() && safe->contains(key)) words.push_back(w);
    }
    return words;
}

}  // namespace

// Cuts the word together with the punctuation and white space after it, and keeps what stands
// before it. With "um", "well, um, yes" becomes "well, " plus "yes".
std::string remove_filler_word(std::string_view text, std::string_view word) {
    Regex regex;
    try {
        // Shared through the pattern cache so that a take compiles nothing after the first one.
        regex = core::text::cached_regex("(?i)(^|[\\s,.;:!?])(" + regex_escape(word) + ")");
    } catch (const base::Panic&) {
        // A word whose pattern cannot be compiled leaves the text as it is instead of failing the
        // clean-up.
        return std::string(text);
    }
    Matcher m(regex, text);
    std::string out;
    std::size_t last = 0, pos = 0;
    while (pos <= text.size() && m.find(pos)) {
        std::size_t filler_start = m.start(2), filler_end = m.end(2);
        // The character after the word is tested here and not consumed by the match. The "um" in
        // "umbrella" is rejected, and the search goes on one character after the match began.
        bool counts = filler_end >= text.size();
        if (!counts) {
            char32_t next = char_at(text, filler_end);
            counts = is_white_space(next) || is_filler_punctuation(next);
        }
        if (!counts) {
            std::size_t first_end;
            if (m.start() >= text.size()) break;
            char_at(text, m.start(), &first_end);
            pos = first_end;
            continue;
        }
        out.append(text.substr(last, filler_start - last));
        std::size_t i = filler_end, next;
        while (i < text.size() && is_filler_punctuation(char_at(text, i, &next))) i = next;
        while (i < text.size() && is_white_space(char_at(text, i, &next))) i = next;
        last = pos = i;
    }
    out.append(text.substr(last));
    return out;
}

// Keeps the first copy of a word that is repeated at once, ignoring case: "The the the cat"
// becomes "The cat". A unit lies within one run of letters, digits and apostrophes and has at
// least two characters, so "I I" stays.
std::string remove_repeated_words(std::string_view text) {
    const auto& rules = *RULES;
    // One entry per byte offset plus one for the end of the text, since a copy may end there.
    std::vector<bool> boundary(text.size() + 1, false);
    {
        Matcher b(rules.word_boundary, text);
        for (bool found = b.find(0); found; found = b.find_next()) boundary[b.start()] = true;
    }
    std::string out;
    std::size_t copied = 0;
    std::vector<std::size_t> starts;
    Matcher words(rules.word, text);
    for (bool found = words.find(0); found; found = words.find_next()) {
        std::size_t s = words.start(), e = words.end();
        // This word was already dropped as a copy of an earlier one.
        if (e <= copied) continue;
        starts.clear();
        for (std::size_t i = s; i < e;) {
            starts.push_back(i);
            char_at(text, i, &i);
        }
        starts.push_back(e);
        bool done = false;
        for (std::size_t j = 0; j + 3 <= starts.size() && !done; ++j) {
            std::size_t a = starts[j];
            if (a < copied || !boundary[a]) continue;
            // Longest unit first, then later starts: in "l'eau eau" the whole word finds no copy,
            // but the unit "eau" does, which leaves "l'eau".
            for (std::size_t k = starts.size() - 1; k >= j + 2 && !done; --k) {
                std::size_t b = starts[k];
                if (!boundary[b]) continue;
                std::string_view unit = text.substr(a, b - a);
                std::size_t pos = b, copies = 0, next;
                while (pos < text.size()) {
                    std::size_t q = pos;
                    while (q < text.size() && is_white_space(char_at(text, q, &next))) q = next;
                    // Copies must be parted by white space alone, so "the, the" is kept.
                    if (q == pos) break;
                    std::size_t u = 0;
                    bool agree = true;
                    while (u < unit.size()) {
                        if (q >= text.size()) {
                            agree = false;
                            break;
                        }
                        std::size_t un, tn;
                        char32_t uc = char_at(unit, u, &un), tc = char_at(text, q, &tn);
                        if (!same_ignoring_case(uc, tc)) {
                            agree = false;
                            break;
                        }
                        u = un;
                        q = tn;
                    }
                    // The copy has to end at a word boundary, otherwise "the then" would lose its
                    // second word.
                    if (!agree || !boundary[q]) break;
                    ++copies;
                    pos = q;
                }
                if (copies > 0) {
                    // Write up to the end of the first copy and move `copied` past the others; the
                    // text after them follows with a later write.
                    out.append(text.substr(copied, b - copied));
                    copied = pos;
                    done = true;
                }
            }
        }
    }
    out.append(text.substr(copied));
    return out;
}

std::string normalize_spacing(std::string_view text) {
    const auto& rules = *RULES;
    // Line breaks are white space too, so the result is a single line. The later steps put back
    // only the mark itself: "( hello ) , yes" turns into "(hello), yes".
    std::string t = rules.spaces.replace_all(text, " ");
    t = rules.space_before_punctuation.replace_all(t, "$1");
    t = rules.space_after_opening.replace_all(t, "$1");
    t = rules.space_before_closing.replace_all(t, "$1");
    std::string_view trimmed = trim_white(t);
    if (trimmed.empty()) return {};
    return core::text::capitalize_first(trimmed);
}

namespace {

// Where the run of trailing separators at the end of the text begins (the text's length without one).
// Searched for from the start, a run that stops short of the end would be tried again from each of
// its characters, in time quadratic in its length; from the end, each character is looked at once.
std::size_t trailing_run_start(const CleanupRules& rules, std::string_view text) {
    // Without a one-character form of the pattern, the whole pattern is tried, and its match
    // counts only if it reaches the end.
    if (!rules.trailing_separator) {
        Matcher m(rules.trailing_separators, text);
        return m.find(0) && m.end() == text.size() ? m.start() : text.size();
    }
    Matcher one(*rules.trailing_separator, text);
    std::size_t start = text.size();
    while (start > 0) {
        // Step back over UTF-8 continuation bytes to the first byte of the character: for a
        // three-byte dash `before` ends at start - 3.
        std::size_t before = start - 1;
        while (before > 0 && (static_cast<unsigned char>(text[before]) & 0xC0) == 0x80) --before;
        // The next separator at or after `before`: the run goes on only when it is that very character.
        if (!one.find(before) || one.start() != before || one.end() != start) break;
        start = before;
    }
    return start;
}

}  // namespace

std::string strip_hallucinations(std::string_view input) {
    const auto& rules = *RULES;
    std::string text(input);
    // At least 64 passes are allowed even when the rules ask for fewer; the limit also bounds the
    // loop.
    const std::uint64_t limit = std::max<std::uint64_t>(rules.max_passes, 64);
    for (std::uint64_t pass = 0; pass < limit; ++pass) {
        std::string_view t = trim_white(text);
        bool accepted = false;
        for (const auto& pattern : rules.patterns) {
            Matcher m(pattern, t);
            if (!m.find(0)) continue;
            // Only a non-empty match that reaches the end of the text is an ending; the same words
            // further inside stay.
            if (m.end() == m.start() || m.end() != t.size()) continue;
            // A pattern with a group 1 can look at what comes before the ending without removing
            // it: the cut begins at the group.
            std::size_t cut = (pattern.group_count() >= 1 && m.participated(1)) ? m.start(1) : m.start();
            std::string_view tail = t.substr(cut);
            bool guarded = false;
            // A guard that matches the part to be cut rejects this pattern only; the next one
            // still gets its turn.
            for (const auto& guard : rules.credit_name_guards) guarded = guarded || guard.is_match(tail);
            if (guarded) continue;
            // The new string is complete before `text`, into which `t` points, is overwritten. The
            // next pass begins with the first pattern again, because a cut can uncover another
            // ending.
            text = std::string(t.substr(0, cut));
            accepted = true;
            break;
        }
        if (!accepted) break;
    }
    text.resize(trailing_run_start(rules, text));
    return std::string(trim_white(text));
}

// Raw only trims. Light cuts endings and tidies spacing, Standard also drops fillers, Strong also
// drops repeats.
std::string clean_text(std::string_view input, const CleanupOptions& options) {
    std::string_view trimmed = trim_white(input);
    if (options.level == CleanupLevel::Raw) return std::string(trimmed);
    std::string text = strip_hallucinations(trimmed);
    if (text.empty()) return {};
    if (options.level == CleanupLevel::Standard || options.level == CleanupLevel::Strong) {
        for (auto word : safe_filler_words(*RULES, options)) text = remove_filler_word(text, word);
    }
    // Runs after the fillers are gone, since removing one can bring two equal words together: "the
    // um the cat" becomes "the the cat" and then "the cat".
    if (options.level == CleanupLevel::Strong) text = remove_repeated_words(text);
    return normalize_spacing(text);
}

}  // namespace velto::core::text
