#pragma once
// The clean-up rules: which filler words each clean-up profile knows and which are safe to remove
// per language, the endings that speech recognition invents (video outros, subtitle credits, web
// addresses) with the guards that keep genuine sentences, and the fixed spacing and word patterns.
// Read from a built-in JSON document and compiled once per process.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/regex.h"

namespace velto::core::text {

using text::Regex;

// The built-in rules document.
extern const std::string_view RULES_DOCUMENT;

struct ProfileRules {
    std::optional<std::string> language;    // none: the profile serves any language
    std::vector<std::string> filler_words;  // in order, letter case as written
};

struct CleanupRules {
    std::vector<Regex> patterns;            // recognition artefacts, "(?is)" + entry, in order
    std::vector<Regex> credit_name_guards;  // "(?is)" + entry
    std::map<std::string, std::set<std::string, std::less<>>, std::less<>> safe_fillers;  // lower-cased words
    std::map<std::string, ProfileRules, std::less<>> profiles;
    Regex trailing_separators;
    // One character of the trailing separators when they are a run of one class at the very end
    // ("[...]+$", as shipped): the run is then found from the end, one character at a time.
    std::optional<Regex> trailing_separator;
    Regex spaces;                    // \s+
    Regex space_before_punctuation;  // \s+([,.;:!?])
    Regex space_after_opening;       // ([(\[{])\s+
    Regex space_before_closing;      // \s+([)\]}])
    Regex word_boundary;             // \b
    Regex word;                      // [\p{L}\p{N}']+
    std::uint64_t max_passes = 0;
};

// Reads and compiles a rules document (the built-in one by default). A document that does not read
// panics with "packages/dictation-rules/rules.json is valid: <reader error>"; an
// expression that does not compile panics with "bad cleanup regex <pattern>: <error>".
CleanupRules build_rules(std::string_view document = RULES_DOCUMENT);

// The process-wide rules, built on first access by exactly one thread. A failed build is not
// retried: every access panics with its error again.
struct RulesHandle {
    const CleanupRules& operator*() const;
    const CleanupRules* operator->() const { return &**this; }
};
inline constexpr RulesHandle RULES{};

}  // namespace velto::core::text
