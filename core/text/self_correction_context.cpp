/*
 * Turns the word lists of the selected languages into the patterns that find correction cues and
 * the lower-case word sets that judge them. Languages written with spaces and those without are
 * split first, because they need different patterns; separators from both go into one pause
 * expression that must exist before the patterns are put together. Finished contexts are cached by
 * their language codes and handed out as shared constant objects, so readers need no lock.
 */
#include "core/text/self_correction_context.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <unordered_map>

#include "core/base/unicode.h"
#include "core/text/text_util.h"

namespace velto::core::text {

namespace {

using languages::Language;

// Everything up to the next clause punctuation or line feed.
constexpr std::string_view clause_run = R"([^,.;:!?\n，。、！？；：،؟۔।…])";
// A first character that is none of: letter, mark, number, apostrophe, white space, clause punctuation.
constexpr std::string_view symbol_start = R"([^\p{L}\p{M}\p{N}'’\s,.;:!?\n，。、！？；：،؟۔।…])";
// Pasted into character sets without escaping, which works because none of these characters has a
// meaning there.
constexpr std::string_view fixed_separators = ",，、،";

// The sets hold lower-case entries only, so a word must be normalised before it is looked up.
void insert_lowered(WordSet& set, const std::vector<std::string>& words) {
    for (const auto& w : words) set.insert(core::base::to_lower(w));
}

std::string alternation(const std::vector<std::string_view>& phrases) {
    return core::text::phrase_alternation(phrases);
}

}  // namespace

// Strong and weak cues share one alternation, so a match does not tell which it was. Closed-only
// cues likewise join the standalone ones, and closed_only_refused has to sort them out after the
// match.
CueAlternations cue_alternations(std::span<const Language* const> spaced) {
    std::vector<std::string_view> strong_weak, negations, standalone;
    for (const Language* l : spaced) {
        const auto& c = l->corrections;
        strong_weak.insert(strong_weak.end(), c.strong.begin(), c.strong.end());
        strong_weak.insert(strong_weak.end(), c.weak.begin(), c.weak.end());
        negations.insert(negations.end(), c.negations.begin(), c.negations.end());
        standalone.insert(standalone.end(), c.standalone.begin(), c.standalone.end());
        standalone.insert(standalone.end(), c.closed_only.begin(), c.closed_only.end());
    }
    return {alternation(strong_weak), alternation(negations), alternation(standalone)};
}

std::string separator_class(std::span<const Language* const> languages) {
    // Collects whole code points, since bytes of a multi-byte character would be meaningless in a
    // set. Being ordered and free of duplicates, it gives the same text whatever the order of the
    // languages.
    std::set<char32_t> chars;
    for (const Language* l : languages) {
        for (std::size_t i = 0; i < l->separators.size();) chars.insert(core::base::char_at(l->separators, i, &i));
    }
    std::string out(fixed_separators);
    for (char32_t c : chars) {
        std::string one;
        core::base::append_char(one, c);
        // Escaping keeps a separator such as "-" or "]" from being read as set syntax. The result
        // has no brackets; the callers supply them.
        out += text::regex_escape(one);
    }
    return out;
}

std::string pause_pattern(std::string_view separator_class) {
    // A plain hyphen is a pause only with white space on both sides, so a compound like
    // "well-known" holds none.
    return std::string(R"((?:\s*(?:[–—)") + std::string(separator_class) + R"(…]|\.{3})|\s+-\s))";
}

// `strong_weak` must not be empty: an empty alternation matches anywhere, and every pause would
// then count as a cue. build_context checks this before calling.
text::Regex build_marker_pattern(std::string_view negations, std::string_view pause, std::string_view strong_weak) {
    std::string p(pause);
    p += R"(\s*)";
    if (!negations.empty()) {
        p += "(?:(?:";
        p += negations;
        // White space is required after each negation, while the punctuation before it is
        // optional.
        p += R"()[,.，、،]?\s+)*)";
    }
    p += "(?:";
    p += strong_weak;
    p += ")";
    // The cue must be followed by white space (group a) or directly by a symbol (group b), so a
    // cue "no" does not match the start of "note". The second form of group a accepts white space
    // with nothing behind it, a case replacement_span provides for.
    p += R"((?:(?P<a>\s\s*)";
    p += clause_run;
    p += R"(+|[^\S\n])";
    p += clause_run;
    p += R"(*)|(?P<b>)";
    p += symbol_start;
    p += clause_run;
    p += "*))";
    return core::text::compile_regex(p);
}

text::Regex build_standalone_pattern(std::string_view standalone, std::string_view pause) {
    const std::string words = "(?:" + std::string(standalone) + ")";
    // Space or a comma must end each cue, and cues may repeat: with "no" as a cue, ", no, no,
    // Tuesday" uses up both and leaves "Tuesday" in group a.
    const std::string unit = words + R"((?:\s+[,，、،]?\s*|[,，、،]\s*))";
    std::string p(pause);
    p += R"(\s*(?:(?:)" + unit + ")+(?P<a>" + std::string(clause_run) + "+)";
    p += "|(?:" + unit + ")*" + words + "(?P<b>" + std::string(symbol_start) + std::string(clause_run) + "*))";
    return core::text::compile_regex(p);
}

CorrectionContext build_context(std::span<const Language* const> languages) {
    CorrectionContext context;
    std::vector<const Language*> spaceless;
    for (const Language* l : languages) (l->spaceless ? spaceless : context.spaced_languages).push_back(l);

    const std::string separators = separator_class(languages);
    const std::string pause = pause_pattern(separators);

    const CueAlternations cues = cue_alternations(context.spaced_languages);
    // A pattern stays unset when its languages have no such cues, and the matching correct
    // function then returns at once.
    if (!cues.strong_weak.empty())
        context.marker_pattern = build_marker_pattern(cues.negations, pause, cues.strong_weak);
    if (!cues.standalone.empty()) context.standalone_pattern = build_standalone_pattern(cues.standalone, pause);

    // Closed words and units of the languages written without spaces.
    for (const Language* l : spaceless) {
        const auto add = [&](const std::vector<std::string>& words, ClosedKind kind) {
            for (const auto& w : words) {
                std::string lowered = core::base::to_lower(w);
                if (!lowered.empty()) context.spaceless_closed_words.emplace_back(std::move(lowered), kind);
            }
        };
        // The order of these four calls matters: the stable sort below keeps it among words of
        // equal length, so a word listed under two kinds is met first under the earlier one.
        add(l->closed.weekdays, ClosedKind::Weekday);
        add(l->closed.months, ClosedKind::Month);
        add(l->closed.relative_days, ClosedKind::RelativeDay);
        add(l->closed.numbers, ClosedKind::Number);
        for (const auto& u : l->closed.units) {
            std::string lowered = core::base::to_lower(u);
            if (!lowered.empty()) context.spaceless_units.push_back(std::move(lowered));
        }
        for (const auto& n : l->closed.numbers) {
            // Splits number words into characters: "十二" adds both "十" and "二".
            const std::string lowered = core::base::to_lower(n);
            for (std::size_t i = 0; i < lowered.size();)
                context.number_chars.insert(core::base::char_at(lowered, i, &i));
        }
    }
    // Longest first, counted in characters and not bytes, so that "十二" comes before "十", which is
    // only its beginning.
    std::stable_sort(
        context.spaceless_closed_words.begin(), context.spaceless_closed_words.end(),
        [](const auto& a, const auto& b) { return core::base::char_count(a.first) > core::base::char_count(b.first); });
    auto& units = context.spaceless_units;
    // Ties are broken by content to bring equal units side by side, which std::unique needs in
    // order to drop them.
    std::sort(units.begin(), units.end(), [](const std::string& a, const std::string& b) {
        const std::size_t ca = core::base::char_count(a), cb = core::base::char_count(b);
        return ca != cb ? ca > cb : a < b;
    });
    units.erase(std::unique(units.begin(), units.end()), units.end());

    if (!spaceless.empty()) {
        std::vector<std::string_view> words;
        bool space_separator = false;
        for (const Language* l : spaceless) {
            const auto& c = l->corrections;
            // All five kinds of cue go into one list, so this pattern cannot tell them apart.
            for (const auto* list : {&c.strong, &c.weak, &c.negations, &c.standalone, &c.closed_only})
                words.insert(words.end(), list->begin(), list->end());
            // One language that pauses with a space is enough to make white space a pause for all
            // the selected spaceless ones.
            space_separator = space_separator || l->space_separator;
        }
        const std::string alt = alternation(words);
        if (!alt.empty()) {
            // Unlike the patterns for spaced languages, this adds no group for the replacement:
            // the match ends behind the last cue and its separators.
            std::string p = R"((?:\s*[–—)" + separators + R"(…]|\.{3})";
            if (space_separator) p += R"(|\s)";
            p += R"()\s*(?:(?:)" + alt + R"()\s*[,，、،]?\s*)+)";
            context.spaceless_pattern = core::text::compile_regex(p);
        }
    }

    for (const Language* l : languages) {
        // Stop words stay apart by language because closed_only_refused must know whose word it
        // found; the other lists are merged.
        LanguageStopwords entry{l->code, {}};
        insert_lowered(entry.words, l->stopwords);
        context.stopwords_by_language.push_back(std::move(entry));
        insert_lowered(context.prepositions, l->prepositions);
        insert_lowered(context.weekdays, l->closed.weekdays);
        insert_lowered(context.months, l->closed.months);
        insert_lowered(context.relative_days, l->closed.relative_days);
        insert_lowered(context.numbers, l->closed.numbers);
        insert_lowered(context.units, l->closed.units);
    }
    // Only these languages feed the marker and standalone patterns, so only their cue words and
    // fillers are needed.
    for (const Language* l : context.spaced_languages) {
        insert_lowered(context.fillers, l->corrections.fillers);
        insert_lowered(context.closed_only, l->corrections.closed_only);
        insert_lowered(context.standalone, l->corrections.standalone);
    }
    return context;
}

namespace {

struct ContextCache {
    std::mutex lock;
    std::unordered_map<std::string, std::shared_ptr<const CorrectionContext>> contexts;
};

ContextCache& context_cache() {
    static ContextCache* cache = new ContextCache;  // lives for the whole process
    return *cache;
}

}  // namespace

std::shared_ptr<const CorrectionContext> context_for(std::span<const Language* const> languages) {
    // The order counts: the same two languages given the other way round get an entry of their
    // own.
    std::string key;
    for (std::size_t i = 0; i < languages.size(); ++i) {
        if (i > 0) key += ',';
        key += languages[i]->code;
    }
    ContextCache& cache = context_cache();
    // Held for the whole build: concurrent removals for a new combination wait for one build.
    std::lock_guard guard(cache.lock);
    if (auto found = cache.contexts.find(key); found != cache.contexts.end()) return found->second;
    // At the limit the whole map is emptied. Contexts still in use survive through the shared
    // pointers their users hold.
    if (cache.contexts.size() >= context_cache_limit) cache.contexts.clear();
    // Built before it is stored, so a build that throws leaves no entry behind.
    auto context = std::make_shared<const CorrectionContext>(build_context(languages));
    cache.contexts.emplace(std::move(key), context);
    return context;
}

std::size_t context_cache_size() {
    ContextCache& cache = context_cache();
    // Waits for a build in progress, since context_for holds the same lock throughout.
    std::lock_guard guard(cache.lock);
    return cache.contexts.size();
}

}  // namespace velto::core::text
