#include "core/shortcuts/shortcut_keys.h"

#include <algorithm>
#include <array>

#include "core/base/unicode.h"

namespace velto::core::shortcuts {
namespace {

constexpr std::array<std::string_view, 7> kNames = {"Ctrl", "Shift", "Alt", "Win", "Right Alt", "Right Ctrl", "Space"};

struct Word {
    std::string_view word;
    ShortcutKey key;
};

// The words accepted when reading, already trimmed and lower-cased.
constexpr std::array<Word, 14> kWords = {{
    {"ctrl", ShortcutKey::Ctrl},
    {"control", ShortcutKey::Ctrl},
    {"shift", ShortcutKey::Shift},
    {"alt", ShortcutKey::Alt},
    {"win", ShortcutKey::Win},
    {"meta", ShortcutKey::Win},
    {"super", ShortcutKey::Win},
    {"windows", ShortcutKey::Win},
    {"altgr", ShortcutKey::RightAlt},
    {"rightalt", ShortcutKey::RightAlt},
    {"right alt", ShortcutKey::RightAlt},
    {"rightctrl", ShortcutKey::RightCtrl},
    {"right ctrl", ShortcutKey::RightCtrl},
    {"space", ShortcutKey::Space},
}};

bool has(std::span<const ShortcutKey> keys, ShortcutKey key) { return std::ranges::find(keys, key) != keys.end(); }

// The group a key is covered through.
ShortcutKey group_of(ShortcutKey key) {
    switch (key) {
        case ShortcutKey::RightCtrl: return ShortcutKey::Ctrl;
        case ShortcutKey::RightAlt: return ShortcutKey::Alt;
        default: return key;
    }
}

bool key_in_family(ShortcutKey key, KeyPreset preset) {
    switch (effective_preset(preset)) {
        case KeyPreset::WinFamily: return key == ShortcutKey::Win || key == ShortcutKey::Alt;
        case KeyPreset::CtrlFamily:
            return key == ShortcutKey::Ctrl || key == ShortcutKey::Shift || key == ShortcutKey::Alt;
        default: return false;
    }
}

std::string without_white_space_lowered(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t at = i;
        const char32_t c = core::base::char_at(text, i, &i);
        if (!core::base::is_white_space(c)) out.append(text.substr(at, i - at));
    }
    return core::base::ascii_lower(out);
}

KeyPreset read_preset(std::string_view text, std::string_view win, std::string_view ctrl) {
    const std::string plain = without_white_space_lowered(text);
    if (plain == win) return KeyPreset::WinFamily;
    if (plain == ctrl) return KeyPreset::CtrlFamily;
    if (plain == "off") return KeyPreset::Off;
    return KeyPreset::Unknown;
}

}  // namespace

std::string_view key_name(ShortcutKey key) { return kNames[static_cast<std::size_t>(key)]; }

KeyList default_keys() { return {ShortcutKey::Ctrl, ShortcutKey::Win}; }

std::optional<KeyList> parse_keys(std::string_view text) {
    KeyList keys;
    for (;;) {
        const auto plus = text.find('+');
        const std::string word = core::base::ascii_lower(core::base::trim_white(text.substr(0, plus)));
        const auto found = std::ranges::find(kWords, std::string_view(word), &Word::word);
        if (found == kWords.end()) return std::nullopt;
        keys.push_back(found->key);
        if (plus == std::string_view::npos) return keys;
        text.remove_prefix(plus + 1);
    }
}

std::string keys_text(std::span<const ShortcutKey> keys) {
    std::string out;
    for (ShortcutKey k : keys) {
        if (!out.empty()) out += '+';
        out += key_name(k);
    }
    return out;
}

bool keys_have_kind(std::span<const ShortcutKey> keys, std::uint8_t physical) {
    switch (physical) {
        case 0: return has(keys, ShortcutKey::Ctrl);
        case 1: return has(keys, ShortcutKey::Ctrl) || has(keys, ShortcutKey::RightCtrl);
        case 2:
        case 3: return has(keys, ShortcutKey::Shift);
        case 4: return has(keys, ShortcutKey::Alt);
        case 5: return has(keys, ShortcutKey::Alt) || has(keys, ShortcutKey::RightAlt);
        case 6:
        case 7: return has(keys, ShortcutKey::Win);
        case 8: return has(keys, ShortcutKey::Space);
        default: return false;
    }
}

KeyPreset paste_last_preset(std::string_view text) { return read_preset(text, "win+alt+v", "ctrl+alt+shift+v"); }

KeyPreset meeting_keys_preset(std::string_view text) { return read_preset(text, "win+alt+m", "ctrl+alt+shift+m"); }

KeyPreset effective_preset(KeyPreset preset) { return preset == KeyPreset::Unknown ? KeyPreset::WinFamily : preset; }

std::string_view paste_last_text(KeyPreset preset) {
    switch (effective_preset(preset)) {
        case KeyPreset::CtrlFamily: return "Ctrl+Alt+Shift+V";
        case KeyPreset::Off: return "Off";
        default: return "Win+Alt+V";
    }
}

std::string_view meeting_keys_text(KeyPreset preset) {
    switch (effective_preset(preset)) {
        case KeyPreset::CtrlFamily: return "Ctrl+Alt+Shift+M";
        case KeyPreset::Off: return "Off";
        default: return "Win+Alt+M";
    }
}

bool in_family(std::span<const ShortcutKey> keys, KeyPreset preset) {
    return std::ranges::all_of(keys, [&](ShortcutKey k) { return key_in_family(k, preset); });
}

bool all_covered(std::span<const ShortcutKey> keys, std::span<const ShortcutKey> by) {
    return std::ranges::all_of(keys, [&](ShortcutKey k) {
        return std::ranges::any_of(by, [&](ShortcutKey b) { return group_of(b) == group_of(k); });
    });
}

ShortcutConflict find_conflict(std::span<const ShortcutKey> dictation, const std::optional<KeyList>& voice,
                               KeyPreset paste_last) {
    const KeyPreset preset = effective_preset(paste_last);
    if (!voice) {
        if (preset == KeyPreset::Off) return ShortcutConflict::None;
        if (dictation.empty() || in_family(dictation, preset)) return ShortcutConflict::PasteLastWithDictation;
        return ShortcutConflict::None;
    }
    if (voice->empty()) return ShortcutConflict::VoiceEditWithDictation;
    if (dictation.empty())
        return preset == KeyPreset::Off ? ShortcutConflict::None : ShortcutConflict::PasteLastWithDictation;
    if (all_covered(*voice, dictation)) return ShortcutConflict::VoiceEditWithDictation;
    if (preset == KeyPreset::Off) return ShortcutConflict::None;
    if (in_family(dictation, preset)) return ShortcutConflict::PasteLastWithDictation;
    if (in_family(*voice, preset)) return ShortcutConflict::PasteLastWithVoiceEdit;
    return ShortcutConflict::None;
}

}  // namespace velto::core::shortcuts
