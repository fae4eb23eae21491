#pragma once
// Reading the selection of the application in front for voice edit when UI Automation gave no
// usable text: keep the clipboard, press Ctrl+C in the target window, read what it copied, write
// the clipboard back, and judge whether the copy is a real selection. Refuses at once, touching
// nothing, when the target is not in front, is a terminal (Ctrl+C would stop its command), is a
// remote-desktop client, or when the clipboard holds a spreadsheet's live copy. Blocking (up to
// about 1.5 s): run it on the blocking pool under the take lock.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/paste/paste.h"

namespace velto::app::paste {

enum class SelectionSkip : std::uint8_t { AppChanged = 0, Remote = 1, LiveCopy = 2, Private = 3, Terminal = 4 };

struct SelectionRead {
    enum class Kind : std::uint8_t { Text, Nothing, Skipped };
    Kind kind = Kind::Nothing;
    std::string text;                                // Text
    SelectionSkip skip = SelectionSkip::AppChanged;  // Skipped
    bool operator==(const SelectionRead&) const = default;

    static SelectionRead of_text(std::string t) { return {Kind::Text, std::move(t), SelectionSkip::AppChanged}; }
    static SelectionRead nothing() { return {}; }
    static SelectionRead skipped(SelectionSkip s) { return {Kind::Skipped, {}, s}; }
};

inline constexpr auto kCopyWait = std::chrono::milliseconds(1000);
inline constexpr auto kCopyQuiet = std::chrono::milliseconds(40);
inline constexpr auto kCopySettleLimit = std::chrono::milliseconds(300);

// `focus_classes`: the class names of the focused element, for the terminal test.
SelectionRead read_selection(const PasteContext& context, std::optional<platform::WindowId> target,
                             std::optional<std::string_view> focus_classes);

}  // namespace velto::app::paste
