#pragma once
// The shortcuts in force for a settings record, and the check the settings command runs before it
// saves: preset texts rewritten to their canonical form, voice-edit keys that are covered by the
// dictation keys dropped while voice edit is off, and clashes refused with a text key. Pure.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/settings/settings.h"
#include "core/shortcuts/shortcut_keys.h"

namespace velto::core::shortcuts {

// The dictation keys in force: the reading of `shortcut`, or the default keys when it is unreadable.
KeyList dictation_keys(std::string_view shortcut);

// The person's voice-edit keys when they are readable, not empty and not all covered by the
// dictation keys; otherwise the dictation keys with one modifier added.
KeyList pick_voice_edit_keys(std::span<const ShortcutKey> dictation, const std::optional<std::string>& voice_edit_keys);

// The voice-edit keys in force for a settings record.
KeyList voice_edit_keys(const settings::Settings& settings);

// The paste-last preset in force: off when it is off, when there are no dictation keys, or when the
// dictation keys (or, with voice edit on, the voice-edit keys) lie wholly in the preset's family, so
// that the hot key never swallows a shortcut.
KeyPreset paste_last_preset_in_force(const settings::Settings& settings);

// The new settings normalised, or the failure text key "shortcut.conflictPasteLast" or
// "shortcut.conflictVoiceEdit".
std::expected<settings::Settings, std::string> check_settings(settings::Settings settings);

}  // namespace velto::core::shortcuts
