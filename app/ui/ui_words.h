#pragma once
// The texts the program shows outside its web pages (the indicator pill, desktop notifications),
// by text key. They are compiled in; this build carries the English texts, and every language falls
// back to English. A text that names the service's API host holds "{host}" in its place.
//
// Constant data: safe from any thread, no locks.
#include <optional>
#include <string>
#include <string_view>

#include "core/settings/settings.h"

namespace velto::app::ui {

// The compiled-in text of a key in that language, else its English text; none when the catalogue
// has no text for the key.
std::optional<std::string_view> text(std::string_view language, std::string_view key);

// The language code of the texts for these settings and this person: the account's language while
// it is this person's, else the chosen one; English for none, for a setting that names no language
// and for a held-back language.
std::string text_language(const core::settings::Settings& settings, const std::optional<std::string>& person);

// The held-back interface languages; their texts are shown in English.
bool is_held_back_language(std::string_view code);

}  // namespace velto::app::ui
