#pragma once
// Shortcut key texts: key names joined by "+" ("Ctrl+Win"), and reading such a text back into keys.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velto::app {

enum class ShortcutKey { Ctrl = 0, Shift = 1, Alt = 2, Win = 3, RightAlt = 4, RightCtrl = 5, Space = 6 };

std::string_view key_name(ShortcutKey key);

// The key names in list order joined by "+" with no spaces.
std::string keys_text(std::span<const ShortcutKey> keys);

// Splits at "+" and matches each part against the key names, ignoring case; none when a part is no key name.
std::optional<std::vector<ShortcutKey>> parse_keys(std::string_view text);

}  // namespace velto::app
