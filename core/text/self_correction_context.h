#pragma once
// The prepared patterns and word sets of self-correction removal for one combination of languages,
// and the process-wide cache that keeps one such context per combination.
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/languages/languages.h"
#include "core/text/regex.h"

namespace velto::core::text {

// The class of a closed-class word. Only compared for equality; "no kind" is an empty optional.
enum class ClosedKind { Number, Weekday, Month, RelativeDay };

using WordSet = std::unordered_set<std::string>;

struct LanguageStopwords {
    std::string code;
    WordSet words;
};

// Every word held here is lower-cased (full Unicode mapping). Immutable once built.
struct CorrectionContext {
    std::vector<const languages::Language*> spaced_languages;  // languages written with spaces, in order
    // Closed words of the languages written without spaces, longest first (stable).
    std::vector<std::pair<std::string, ClosedKind>> spaceless_closed_words;
    // Distinct unit words of the languages written without spaces, longest first, ties in byte order.
    std::vector<std::string> spaceless_units;
    std::vector<LanguageStopwords> stopwords_by_language;  // every given language, in order
    WordSet prepositions;
    WordSet fillers;      // of the spaced languages
    WordSet closed_only;  // of the spaced languages
    WordSet standalone;   // of the spaced languages
    WordSet weekdays;
    WordSet months;
    WordSet relative_days;
    WordSet numbers;
    WordSet units;
    std::unordered_set<char32_t> number_chars;  // characters of the number words of spaceless languages

    // A pause, optional negations, one strong or weak cue, then the replacement (groups a / b).
    std::optional<text::Regex> marker_pattern;
    // A pause, standalone or closed-only cue words, then the replacement (groups a / b).
    std::optional<text::Regex> standalone_pattern;
    // A pause followed by correction words of the spaceless languages; no groups.
    std::optional<text::Regex> spaceless_pattern;
};

// Group numbers of the replacement in `marker_pattern` and `standalone_pattern`: "a" follows the
// cue after white space, "b" follows it directly and starts with a symbol-like character.
inline constexpr int replacement_group_a = 1;
inline constexpr int replacement_group_b = 2;

// The cue alternations of the spaced languages, each in the form of `core::text::phrase_alternation`.
struct CueAlternations {
    std::string strong_weak;  // every language's strong then weak phrases
    std::string negations;
    std::string standalone;  // every language's standalone then closed-only words
};
CueAlternations cue_alternations(std::span<const languages::Language* const> spaced);

// ",，、،" followed by the escaped `separators` characters of the languages (sorted, distinct).
std::string separator_class(std::span<const languages::Language* const> languages);
// A pause before a cue: a dash, comma-like mark or ellipsis after optional white space, three full
// stops, or a hyphen with white space on both sides.
std::string pause_pattern(std::string_view separator_class);

text::Regex build_marker_pattern(std::string_view negations, std::string_view pause, std::string_view strong_weak);
text::Regex build_standalone_pattern(std::string_view standalone, std::string_view pause);

CorrectionContext build_context(std::span<const languages::Language* const> languages);

// The shared context of the combination (the codes in the given order), built on a miss. The
// cache keeps at most `context_cache_limit` contexts and is emptied whole when a miss finds it full.
std::shared_ptr<const CorrectionContext> context_for(std::span<const languages::Language* const> languages);
inline constexpr std::size_t context_cache_limit = 32;
std::size_t context_cache_size();

}  // namespace velto::core::text
