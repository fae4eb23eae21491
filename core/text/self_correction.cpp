/*
 * Looks for a correction cue with a compiled pattern, compares the words before it with the
 * replacement behind it, and rebuilds the sentence if they fit. For each match the sentence and
 * the replacement are gathered first, then a target function decides how many words of the
 * sentence stay; a refusal moves on to the next match. A successful rebuild ends the search,
 * because the match offsets belong to the old text. The outer loop then starts again on the new
 * text, until a pass changes nothing or the limit is reached.
 */
#include "core/text/self_correction.h"

#include <algorithm>
#include <span>

#include "core/base/unicode.h"
#include "core/languages/languages.h"
#include "core/text/self_correction_words.h"
#include "core/text/text_util.h"

namespace velto::core::text {

namespace {

// Words further back than this are never searched for an anchor of the replacement.
constexpr std::size_t anchor_reach = 6;
// Counted over the whole run up to the next clause punctuation, which is what the pattern
// captures; a seventh word refuses the match.
constexpr std::size_t max_marker_replacement_words = 6;
// Room for the closed word that must come first and one more word, such as its unit.
constexpr std::size_t max_standalone_replacement_words = 2;

// Owns its string because standalone_target may compose a replacement that stands nowhere in the
// text.
struct Target {
    std::size_t keep;         // words of the sentence that stay in front of the replacement
    std::string replacement;  // what takes the place of the rest of the sentence before the cue
};

// The match with its sentence and replacement, as both cue steps see it.
struct Found {
    SentenceView sentence;
    ByteRange range;                      // of the replacement in the text
    // A view into the searched text, like the entries of `words`, so a Found must not outlive that
    // text.
    std::string_view replacement;         // trimmed
    std::vector<std::string_view> words;  // of the replacement
};

std::optional<Found> look_at(std::string_view text, const text::Matcher& match, SentenceScanner& sentences) {
    auto range = replacement_span(match);
    if (!range) return std::nullopt;
    Found f{sentences.view_before(match.start()), *range, {}, {}};
    // Only the view is trimmed; `range` keeps the captured end, which the callers pass on to
    // rebuild_sentence.
    f.replacement = core::text::trim_horizontal(text.substr(range->begin, range->end - range->begin));
    f.words = split_words(f.replacement);
    return f;
}

// Two words without any kind do not count as alike.
bool same_kind(const std::optional<ClosedKind>& a, const std::optional<ClosedKind>& b) { return a && b && *a == *b; }

// Steps 6 and 7 of a strong or weak cue: the replaced word at `i` against its neighbours.
std::optional<std::size_t> check_marker_target(std::span<const std::string_view> w, std::size_t i,
                                               const std::string& first, const CorrectionContext& context) {
    const std::size_t n = w.size();
    // Reached only for a replacement of one word. If that word equals the last word of the
    // sentence, the correction would change nothing.
    if (normalize_word(w[i]) == first && i == n - 1) return std::nullopt;
    if (i == 0) return i;
    if (context.prepositions.contains(normalize_word(w[i - 1]))) return std::nullopt;
    return i;
}

// Returns how many leading words of the sentence stay, trying a repeated first word, then a single
// word of matching kind, then a number with its unit.
std::optional<std::size_t> marker_target(const Found& f, const CorrectionContext& context) {
    const auto& w = f.sentence.words;
    const std::size_t n = w.size();
    if (n == 0) return std::nullopt;  // the cue opens its sentence
    if (n == 1 && context.fillers.contains(normalize_word(w[0]))) return std::nullopt;
    const auto& v = f.words;
    if (v.empty() || v.size() > max_marker_replacement_words) return std::nullopt;
    const std::string first = normalize_word(v[0]);

    if (!first.empty()) {
        // With n = 9 the loop visits indexes 8 down to 3, six words; a sentence of six words or
        // fewer is searched whole.
        const std::size_t lowest = n > anchor_reach ? n - anchor_reach : 0;
        for (std::size_t i = n; i-- > lowest;) {
            if (normalize_word(w[i]) != first) continue;
            // The repeat nearest to the cue wins, and everything from it on is replaced. For "send
            // it to Anna" and the replacement "to Ben", i is 2, which leaves "send it" in front of
            // "to Ben".
            if (v.size() >= 2) return i;
            return check_marker_target(w, i, first, context);
        }
    }

    if (v.size() == 1) {
        const std::size_t i = n - 1;
        const auto before = closed_kind(w[i], context);
        const auto after = closed_kind(v[0], context);
        // A closed word accepts only its own kind, whatever the capitals: "Monday" can give way to
        // "Tuesday" but not to "Anna". Capitals decide only when neither word is closed.
        const bool fits =
            before ? same_kind(before, after) : (!after && starts_upper(w[i]) && starts_upper(v[0]));  // two names
        if (!fits) return std::nullopt;
        return check_marker_target(w, i, first, context);
    }
    if (v.size() == 2) {
        // The same unit said twice: the number before it and the unit are replaced.
        const std::string unit = normalize_word(v[1]);
        if (!context.units.contains(unit) || normalize_word(w[n - 1]) != unit || n < 2) return std::nullopt;
        const auto kind = closed_kind(v[0], context);
        if (!kind || !kind_two_before(w, n, context, *kind)) return std::nullopt;
        // With "minutes" as a unit, "it takes 30 minutes" and "40 minutes" give n = 4 and keep 2,
        // the words "it takes".
        return n - 2;
    }
    // Three to six words get here when no repeated first word was found, and nothing else can
    // anchor them.
    return std::nullopt;
}

// Whether a cue made only of closed-only words ("also") is refused because the sentence holds a
// stop word of a selected language that has no such cue.
bool closed_only_refused(std::string_view text, const text::Matcher& match, const Found& f,
                         const CorrectionContext& context) {
    std::vector<std::string> cue;
    // The cue reaches from the start of the match, pause included, to the start of the
    // replacement; pieces that normalise to nothing are left out.
    for (auto word : split_words(text.substr(match.start(), f.range.begin - match.start()))) {
        std::string norm = normalize_word(word);
        if (!norm.empty()) cue.push_back(std::move(norm));
    }
    if (cue.empty() || context.closed_only.empty()) return false;
    // A single cue word that is not closed-only, or that some language also lists as standalone,
    // is enough to let the match through.
    for (const auto& word : cue)
        if (!context.closed_only.contains(word) || context.standalone.contains(word)) return false;

    std::vector<std::string_view> with_closed_only;
    for (const auto* l : context.spaced_languages)
        if (!l->corrections.closed_only.empty()) with_closed_only.push_back(l->code);
    WordSet sentence;
    for (auto word : f.sentence.words) sentence.insert(normalize_word(word));
    for (const auto& entry : context.stopwords_by_language) {
        // Having any closed-only cue exempts a language here. A word it shares with the stop words
        // of a language that is not exempt still refuses the cue.
        if (std::find(with_closed_only.begin(), with_closed_only.end(), entry.code) != with_closed_only.end()) continue;
        for (const auto& word : sentence)
            if (entry.words.contains(word)) return true;
    }
    return false;
}

// Stricter than marker_target: the replacement must open with a closed word, so two capitalised
// names are never enough.
std::optional<Target> standalone_target(const Found& f, const CorrectionContext& context) {
    const auto& w = f.sentence.words;
    const std::size_t n = w.size();
    if (n == 0) return std::nullopt;
    const std::string_view last = w[n - 1];
    const auto& v = f.words;
    if (v.empty() || v.size() > max_standalone_replacement_words) return std::nullopt;
    const auto kind = closed_kind(v[0], context);
    if (!kind) return std::nullopt;

    std::optional<Target> target;
    const std::string last_norm = normalize_word(last);
    const bool unit_before = context.units.contains(last_norm);
    // With "hours" as a unit, "wait 3 hours" and the replacement "4" keep 1 word and insert "4
    // hours".
    if (v.size() == 1) {
        if (same_kind(closed_kind(last, context), kind)) {
            target = Target{n - 1, std::string(f.replacement)};
        } else if (unit_before && n >= 2 && kind_two_before(w, n, context, *kind)) {
            // A unit said only before the cue moves behind the new number.
            target = Target{n - 2, std::string(f.replacement) + " " + std::string(last)};
        }
    } else {
        // Either the unit is repeated and number and unit are both replaced, or only the last word
        // is, and the second word just comes along: "Monday" gives way to "Tuesday morning".
        const std::string unit = normalize_word(v[1]);
        if (context.units.contains(unit) && unit_before && last_norm == unit && n >= 2 &&
            kind_two_before(w, n, context, *kind)) {
            target = Target{n - 2, std::string(f.replacement)};
        } else if (same_kind(closed_kind(last, context), kind)) {
            target = Target{n - 1, std::string(f.replacement)};
        }
    }
    if (!target) return std::nullopt;
    // Always a valid index, since `keep` is n - 1, or n - 2 where n is at least 2. The next test
    // refuses a replacement that opens with the very word it would replace.
    const std::size_t i = target->keep;
    if (normalize_word(w[i]) == normalize_word(v[0])) return std::nullopt;
    if (i > 0 && context.prepositions.contains(normalize_word(w[i - 1]))) return std::nullopt;
    return target;
}

}  // namespace

std::optional<ByteRange> replacement_span(const text::Matcher& match) {
    if (match.participated(replacement_group_a)) {
        const std::string_view a = match.group(replacement_group_a);
        // Offsets found inside the group are relative to it: a group " 4" starting at byte 12
        // gives the range 13 to 14.
        const std::size_t base = match.start(replacement_group_a);
        if (a.empty()) return std::nullopt;
        std::size_t i = 0;
        while (i < a.size()) {
            std::size_t next;
            if (!core::base::is_white_space(core::base::char_at(a, i, &next))) break;
            i = next;
        }
        if (i == a.size()) i = core::base::prev_char_start(a, a.size());  // only white space: its last character
        return ByteRange{base + i, base + a.size()};
    }
    // No white space to skip here, as the patterns let this group start only with a symbol.
    if (match.participated(replacement_group_b))
        return ByteRange{match.start(replacement_group_b), match.end(replacement_group_b)};
    return std::nullopt;
}

std::optional<std::string> correct_marker_cue(std::string_view text, const CorrectionContext& context) {
    if (!context.marker_pattern) return std::nullopt;
    text::Matcher match(*context.marker_pattern, text);
    SentenceScanner sentences(text);
    for (bool found = match.find(0); found; found = match.find_next()) {
        auto f = look_at(text, match, sentences);
        // The search resumes behind the whole refused match, so a cue within its replacement is
        // not tried in this call.
        if (!f) continue;
        auto keep = marker_target(*f, context);
        if (!keep) continue;
        return rebuild_sentence(text, f->sentence, *keep, f->replacement, f->range.end);
    }
    return std::nullopt;
}

std::optional<std::string> correct_standalone_cue(std::string_view text, const CorrectionContext& context) {
    if (!context.standalone_pattern) return std::nullopt;
    text::Matcher match(*context.standalone_pattern, text);
    SentenceScanner sentences(text);
    for (bool found = match.find(0); found; found = match.find_next()) {
        auto f = look_at(text, match, sentences);
        // The closed-only test comes first because it depends on the cue and the sentence alone,
        // not on the replacement's kind.
        if (!f || closed_only_refused(text, match, *f, context)) continue;
        auto target = standalone_target(*f, context);
        if (!target) continue;
        return rebuild_sentence(text, f->sentence, target->keep, target->replacement, f->range.end);
    }
    return std::nullopt;
}

std::string remove_corrections(std::string_view text, const std::vector<std::string>& codes) {
    if (text.empty()) return std::string(text);
    const auto languages = languages::for_codes(codes);
    if (languages.empty()) return std::string(text);
    // Holding the shared pointer keeps the context alive for all passes, even if the cache is
    // emptied meanwhile.
    const auto context = context_for(languages);

    std::string current(text);
    for (int pass = 0; pass < max_corrections; ++pass) {
        // A later kind of cue gets its turn only when the earlier kinds found nothing to correct
        // in the entire text. A seventh correction stays in the text.
        auto corrected = correct_marker_cue(current, *context);
        if (!corrected) corrected = correct_standalone_cue(current, *context);
        if (!corrected) corrected = correct_spaceless_cue(current, *context);
        if (!corrected) break;
        current = std::move(*corrected);
    }
    return current;
}

}  // namespace velto::core::text
