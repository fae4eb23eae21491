#pragma once
// UTF-8 checks shared by the log writer and the readers of outside text.
#include <string>
#include <string_view>

namespace velto::core::base {

bool is_valid_utf8(std::string_view bytes);

// The bytes with every invalid sequence replaced by U+FFFD, so that the result is valid UTF-8.
std::string lossy_utf8(std::string_view bytes);

// The text as it may be shown (a title in a notice, a menu, a window's title bar): tab, line feed,
// carriage return and the line and paragraph separators (U+2028, U+2029) become a space; every
// other control character (U+0000 to U+001F, U+007F, U+0080 to U+009F) and every mark that turns
// the direction of text (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069) is left out,
// so that a title cannot show itself reversed. Other bytes are kept as they are.
std::string without_controls(std::string_view text);

}  // namespace velto::core::base
