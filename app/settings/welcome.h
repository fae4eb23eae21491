#pragma once
// The first-run welcome: marking it done so that it does not come back, and the words in which a shortcut
// is shown to the person in their language.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/settings/shared.h"

namespace velto::app::settings {

// The interface text of a dotted key ("keyName.win") in a language; none when there is none.
using TextLookup = std::function<std::optional<std::string>(std::string_view language, std::string_view key)>;

// Sets firstRunDone and saves the settings the first time; a failed save is logged and the welcome still
// counts as dismissed for the rest of the run.
void dismiss(core::settings::SharedSettings& settings);

// "Ctrl+Win" in German reads "Strg + Windows-Taste". German, French, Spanish and Dutch words are built in;
// other languages use the interface texts, with the English word where a text is missing.
std::string shortcut_words(std::string_view language, std::string_view shortcut, const TextLookup& texts = {});

}  // namespace velto::app::settings
