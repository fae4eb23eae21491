#pragma once
// Small Unicode helpers over UTF-8 text: character steps, the properties the text pipeline asks
// about (White_Space, Lowercase, Uppercase, Alphabetic, the general categories L, M and N) and the
// full case mappings, where one character may become several.
#include <cstddef>
#include <string>
#include <string_view>

#include "core/base/ascii.h"

namespace velto::core::base {

// The character that starts at byte `i` (i < text.size()) and the offset after it. Ill-formed
// bytes read as U+FFFD one byte at a time.
char32_t char_at(std::string_view text, std::size_t i, std::size_t* next = nullptr);
// The offset of the character that ends at byte `i` (0 < i <= text.size()).
std::size_t prev_char_start(std::string_view text, std::size_t i);
// Appends one character as UTF-8.
void append_char(std::string& out, char32_t c);
std::size_t char_count(std::string_view text);

bool is_white_space(char32_t c);         // Unicode White_Space
bool is_line_break(char32_t c);          // LF, VT, FF, CR, U+0085, U+2028, U+2029
bool is_lowercase(char32_t c);           // Unicode Lowercase property
bool is_uppercase(char32_t c);           // Unicode Uppercase property
bool is_alphabetic(char32_t c);          // Unicode Alphabetic property
bool is_numeric(char32_t c);             // general category N
bool is_alphanumeric(char32_t c);        // alphabetic or numeric
bool is_letter_mark_number(char32_t c);  // general categories L, M or N

// Full case mappings (language-neutral; lower-casing applies the final-sigma rule).
std::string to_lower(std::string_view text);
std::string to_upper(std::string_view text);
// The full upper-case mapping of one character, appended to `out`.
void append_upper(std::string& out, char32_t c);
// Equal characters, or characters whose full lower-case mappings are equal.
bool same_ignoring_case(char32_t a, char32_t b);

// The text without Unicode white space (line breaks included) at both ends.
std::string_view trim_white(std::string_view text);
// The text without the characters `trimmed` answers true for at both ends.
std::string_view trim_where(std::string_view text, bool (*trimmed)(char32_t));

}  // namespace velto::core::base
