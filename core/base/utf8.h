#pragma once
// UTF-8 checks shared by the log writer and the readers of outside text.
#include <string>
#include <string_view>

namespace velto::core::base {

bool is_valid_utf8(std::string_view bytes);

// The bytes with every invalid sequence replaced by U+FFFD, so that the result is valid UTF-8.
std::string lossy_utf8(std::string_view bytes);

}  // namespace velto::core::base
