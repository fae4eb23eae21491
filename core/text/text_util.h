#pragma once
// Small text operations shared by the clean-up and formatting steps of the dictation text
// pipeline: a trim that keeps line breaks, pattern compilation with fixed settings and a
// process-wide pattern cache, first-letter capitals, character cuts, the word-character test and the
// alternation pattern of spoken phrases.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/regex.h"

namespace velto::core::text {

using text::Regex;

// The text without leading and trailing horizontal white space (White_Space that is not a line
// break). Never allocates.
std::string_view trim_horizontal(std::string_view text);

// Compiles a pattern case-insensitively in Unicode mode. A pattern that does not compile is a
// programming error: panics with "bad dictation text regex: <error>".
Regex compile_regex(std::string_view pattern);

// The shared compiled pattern for exactly this pattern text, compiled and cached on a miss. The
// cache holds at most `regex_cache_limit` patterns and is emptied whole when it is full.
Regex cached_regex(std::string_view pattern);
inline constexpr std::size_t regex_cache_limit = 2000;

struct RegexCacheStats {
    std::size_t entries = 0;
    std::uint64_t compilations = 0;  // patterns compiled on a cache miss, ever
};
RegexCacheStats regex_cache_stats();

// The text with its first character upper-cased (full mapping) when it is a lower-case letter.
std::string capitalize_first(std::string_view text);

// The text without its last / first n characters (empty when it has n or fewer).
std::string_view drop_last_chars(std::string_view text, std::size_t n);
std::string_view drop_first_chars(std::string_view text, std::size_t n);
// The first n characters of the text (all of it when it has n or fewer).
std::string_view first_chars(std::string_view text, std::size_t n);

// A letter, a combining mark or a number (general categories L, M, N).
bool is_word_char(char32_t c);

// One phrase cut at single spaces into word patterns: meta characters escaped, "i" as "[iİ]" and
// dotless "ı" as "[ıI]".
std::vector<std::string> turkish_i_split(std::string_view phrase);

// One alternation pattern (no group, no anchors) matching any of the phrases: lower-cased, empty
// ones dropped, longest first (ties in byte order), duplicates removed, a space matching any run
// of white space and hyphens.
std::string phrase_alternation(const std::vector<std::string_view>& phrases);
std::string phrase_alternation(const std::vector<std::string>& phrases);

}  // namespace velto::core::text
