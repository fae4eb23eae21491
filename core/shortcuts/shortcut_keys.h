#pragma once
// The vocabulary of the shortcut settings: the seven keys a dictation or voice-edit shortcut is
// built from, reading and writing a shortcut text ("Ctrl+Win"), the two preset families of the
// paste-last and meeting shortcuts, and the rules by which two shortcuts clash. Pure functions over
// texts and small lists; no locks, no waiting.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velto::core::shortcuts {

// One key of a dictation or voice-edit shortcut. "Ctrl" and "Alt" stand for either key of the pair.
enum class ShortcutKey : std::uint8_t { Ctrl = 0, Shift = 1, Alt = 2, Win = 3, RightAlt = 4, RightCtrl = 5, Space = 6 };

// An ordered key list as read from a text; repeats are kept.
using KeyList = std::vector<ShortcutKey>;

// One key on the keyboard as the key watch sees it.
enum class PhysicalKey : std::uint8_t {
    LeftCtrl = 0,
    RightCtrl = 1,
    LeftShift = 2,
    RightShift = 3,
    LeftAlt = 4,
    RightAlt = 5,
    LeftWin = 6,
    RightWin = 7,
    Space = 8,
};

// A preset shortcut's choice; `Unknown` is what an unreadable text gives, and every user treats it
// as `WinFamily`.
enum class KeyPreset : std::uint8_t { WinFamily = 0, CtrlFamily = 1, Off = 2, Unknown = 255 };

enum class ShortcutConflict : std::uint8_t {
    VoiceEditWithDictation = 0,
    PasteLastWithDictation = 1,
    PasteLastWithVoiceEdit = 2,
    None = 255,
};

// "Ctrl", "Shift", "Alt", "Win", "Right Alt", "Right Ctrl", "Space".
std::string_view key_name(ShortcutKey key);

// The dictation default, Ctrl + Win.
KeyList default_keys();

// Splits at every "+", trims each part (Unicode white space), lower-cases ASCII and looks it up
// among the accepted words of each key. None when any part is empty or unknown.
std::optional<KeyList> parse_keys(std::string_view text);

// The key names in list order joined by "+"; "" for an empty list.
std::string keys_text(std::span<const ShortcutKey> keys);

// Whether the physical key belongs to the shortcut ("Ctrl" takes both Ctrl keys, "Right Ctrl" only
// the right one). `physical` is the key watch's number; numbers above 8 never belong.
bool keys_have_kind(std::span<const ShortcutKey> keys, std::uint8_t physical);
inline bool keys_have_kind(std::span<const ShortcutKey> keys, PhysicalKey physical) {
    return keys_have_kind(keys, static_cast<std::uint8_t>(physical));
}

// Preset texts ignore every white-space character and ASCII case.
KeyPreset paste_last_preset(std::string_view text);
KeyPreset meeting_keys_preset(std::string_view text);
// `Unknown` counted as `WinFamily`.
KeyPreset effective_preset(KeyPreset preset);
// The text a preset is saved as ("Win+Alt+V", "Ctrl+Alt+Shift+V", "Off"; `Unknown` as the first).
std::string_view paste_last_text(KeyPreset preset);
std::string_view meeting_keys_text(KeyPreset preset);

// Whether every key of `keys` is covered by `by`: Ctrl and Right Ctrl are one group, Alt and Right
// Alt another; Shift, Win and Space each stand alone.
bool all_covered(std::span<const ShortcutKey> keys, std::span<const ShortcutKey> by);

// Whether every key lies in the preset's family (Alt and Win for the Win family and `Unknown`;
// Ctrl, Shift and Alt for the Ctrl family); Right Alt and Right Ctrl lie in none.
bool in_family(std::span<const ShortcutKey> keys, KeyPreset preset);

// The clash test between the dictation keys, the voice-edit keys (none when voice edit has no keys
// of its own) and the paste-last preset (`Unknown` is read as `WinFamily`).
ShortcutConflict find_conflict(std::span<const ShortcutKey> dictation, const std::optional<KeyList>& voice,
                               KeyPreset paste_last);

}  // namespace velto::core::shortcuts
