#pragma once
// The texts the program shows outside its web pages (the indicator pill, desktop notifications),
// by text key. They are compiled in; this build carries the English texts, and every language falls
// back to English. A text that names the service's API host holds "{host}" in its place.
//
// Constant data: safe from any thread, no locks.
#include <optional>
#include <string>
#include <string_view>

namespace velto::app::ui {

// The compiled-in text of a key in that language, else its English text; none when the catalogue
// has no text for the key.
std::optional<std::string_view> text(std::string_view language, std::string_view key);
// The same, or the key itself when the catalogue has no text for it.
std::string text_or_key(std::string_view language, std::string_view key);

}  // namespace velto::app::ui
