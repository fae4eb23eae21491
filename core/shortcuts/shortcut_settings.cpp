/*
 * Works out which keys are in force from the texts of a settings record, and normalises a record
 * before it is saved. The dictation keys are read first, since the voice-edit keys and the
 * paste-last preset are both measured against them. On a clash check_settings returns an error,
 * while the functions for the keys in force fall back to other keys or to Off.
 */
#include "core/shortcuts/shortcut_settings.h"

#include "core/base/unicode.h"
#include "core/voice_edit/request.h"

namespace velto::core::shortcuts {

KeyList dictation_keys(std::string_view shortcut) {
    // A text that parses to an empty list is returned as it is, without the default, which is why
    // the callers test for empty.
    if (auto keys = parse_keys(shortcut)) return std::move(*keys);
    return default_keys();
}

KeyList pick_voice_edit_keys(std::span<const ShortcutKey> dictation,
                             const std::optional<std::string>& voice_edit_keys) {
    if (voice_edit_keys && !core::base::trim_white(*voice_edit_keys).empty()) {
        // Keys that fail a test here fall through to the ones derived from dictation. With no
        // dictation keys nothing can cover them, so that test is skipped.
        if (auto keys = parse_keys(*voice_edit_keys); keys && !keys->empty())
            if (dictation.empty() || !all_covered(*keys, dictation)) return std::move(*keys);
    }
    return voice_edit::keys_for_voice_edit(dictation);
}

KeyList voice_edit_keys(const settings::Settings& settings) {
    return pick_voice_edit_keys(dictation_keys(settings.shortcut), settings.voiceEditKeys);
}

KeyPreset paste_last_preset_in_force(const settings::Settings& settings) {
    const KeyPreset preset = paste_last_preset(settings.pasteLastKeys);
    if (preset == KeyPreset::Off) return KeyPreset::Off;
    const KeyList dictation = dictation_keys(settings.shortcut);
    if (dictation.empty() || in_family(dictation, preset)) return KeyPreset::Off;
    // With voice edit off its keys are not in use, so they cannot hold the preset back.
    if (!settings.voiceEdit) return effective_preset(preset);
    const KeyList voice = voice_edit_keys(settings);
    if (voice.empty() || in_family(voice, preset)) return KeyPreset::Off;
    return effective_preset(preset);
}

std::expected<settings::Settings, std::string> check_settings(settings::Settings settings) {
    const KeyList dictation = dictation_keys(settings.shortcut);

    if (!settings.voiceEdit && settings.voiceEditKeys) {
        const std::string_view trimmed = core::base::trim_white(*settings.voiceEditKeys);
        if (!trimmed.empty()) {
            // Passing Off keeps paste-last out of this comparison. Text that cannot be parsed
            // stays in the record unchanged.
            if (auto keys = parse_keys(trimmed);
                keys && find_conflict(dictation, *keys, KeyPreset::Off) != ShortcutConflict::None)
                settings.voiceEditKeys.reset();
        }
    }

    // The effective preset is taken before the text is written back, so the saved text and the
    // conflict check below agree.
    const KeyPreset paste_last = effective_preset(paste_last_preset(settings.pasteLastKeys));
    settings.pasteLastKeys = std::string(paste_last_text(paste_last));
    settings.meetingKeys = std::string(meeting_keys_text(meeting_keys_preset(settings.meetingKeys)));

    // Stays empty when voice edit is off or its text is blank or unreadable.
    std::optional<KeyList> voice;
    if (settings.voiceEdit && settings.voiceEditKeys && !core::base::trim_white(*settings.voiceEditKeys).empty())
        voice = parse_keys(*settings.voiceEditKeys);

    switch (find_conflict(dictation, voice, paste_last)) {
        case ShortcutConflict::PasteLastWithDictation:
        case ShortcutConflict::PasteLastWithVoiceEdit: return std::unexpected("shortcut.conflictPasteLast");
        case ShortcutConflict::VoiceEditWithDictation: return std::unexpected("shortcut.conflictVoiceEdit");
        case ShortcutConflict::None: break;
    }
    return settings;
}

}  // namespace velto::core::shortcuts
