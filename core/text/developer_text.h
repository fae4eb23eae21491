#pragma once
// Dictated text for code editors and terminals: spoken case commands ("camel case get user name")
// become one identifier, and the marks of a written sentence (a final full stop, a capital first
// letter) go.
#include <cstdint>
#include <string>
#include <string_view>

namespace velto::core::text {

enum class CaseStyle : std::uint8_t { Camel = 0, Pascal = 1, Snake = 2, Kebab = 3, ScreamingSnake = 4 };

// apply_case_commands, then strip_sentence_form.
std::string apply_developer_text(std::string_view text);
std::string apply_case_commands(std::string_view text);
std::string strip_sentence_form(std::string_view text);
// The first character upper-cased (full mapping), the rest unchanged.
std::string capitalize(std::string_view word);

}  // namespace velto::core::text
