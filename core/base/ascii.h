#pragma once
// ASCII text helpers for protocol text (header names, schemes, host names, language codes, file
// names): lower-casing, comparison without case and trimming. Bytes outside ASCII pass through
// unchanged. For text a person wrote, use the Unicode helpers of unicode.h.
#include <string>
#include <string_view>

namespace velto::core::base {

// The C locale's white space: space, tab, line feed, vertical tab, form feed, carriage return.
inline constexpr std::string_view kAsciiSpace = " \t\n\v\f\r";

constexpr char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
std::string ascii_lower(std::string_view text);
constexpr char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
std::string ascii_upper(std::string_view text);
bool equals_ignore_ascii_case(std::string_view a, std::string_view b);

// The text without the given ASCII blanks at either end.
std::string_view trim_ascii(std::string_view text, std::string_view blanks = kAsciiSpace);

}  // namespace velto::core::base
