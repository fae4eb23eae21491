#pragma once
// UTF-8 checks shared by the log writer and the readers of outside text.
#include <string>
#include <string_view>

namespace velto::core::utf8 {

bool is_valid(std::string_view bytes);

// The bytes with every invalid sequence replaced by U+FFFD, so that the result is valid UTF-8.
std::string lossy(std::string_view bytes);

// The text without white space (Unicode White_Space) at either end. The text must be valid UTF-8.
std::string_view trim(std::string_view text);

}  // namespace velto::core::utf8
