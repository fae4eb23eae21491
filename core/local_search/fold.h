#pragma once
// Folding of texts for the local search of notes: letter case, the common accents and the German
// ways of writing umlauts and ß must not keep a query word from matching a note. The searchable
// texts of the notes and the forms of the query words pass through the same folding. Pure
// functions; no locks.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velto::core::local_search {

// The table letter of an accented Latin letter (and of the Greek sigmas), or nothing.
std::optional<char32_t> fold_char(char32_t c);

// Character for character: the table letter, else the simple lower-case letter (itself folded by
// the table). The result has exactly as many characters as the text.
std::string fold(std::string_view text);

// Whether the loose pass also tries the word's stem.
enum class Loose : bool { No, Yes };

// The folded forms of one query word (with umlauts written out and contracted), in ascending byte
// order, without a form that holds another one.
std::vector<std::string> word_forms(std::string_view word, Loose loose);

// The lower-case word without a common plural or inflection ending, when at least 4 characters
// remain and the word has no numeric character.
std::optional<std::string> loose_stem(std::string_view word);

}  // namespace velto::core::local_search
