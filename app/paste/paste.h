#pragma once
// Putting a finished text into the application in front. Normally through the clipboard: the text
// is offered by a hidden clipboard window, Ctrl+V is injected into the target window, and once the
// target fetched the text the person's clipboard is written back. Typed as keystrokes instead only
// when the clipboard holds the front spreadsheet's own live copy, which is never read or kept.
//
// The text goes only to the window the caller names, and only while it is still in front;
// otherwise it is left on the clipboard and never sent elsewhere. Blocking (up to about 3 s beyond
// the clipboard's own waits): run it on the blocking pool. Callers hold the take lock, so two
// pastes never run at once.
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "app/paste/dictated_clipboard.h"
#include "core/base/runtime.h"
#include "platform/desktop.h"

namespace velto::app::paste {

enum class PasteOutcome : std::uint8_t { Pasted = 0, LeftOnClipboard = 1 };

// What a paste or a selection read works with.
struct PasteContext {
    platform::Desktop& desktop;
    core::base::Clock& clock;
    DictatedClipboardMark& mark;
};

inline constexpr auto kTargetSettle = std::chrono::milliseconds(150);
inline constexpr auto kOtherReaderWait = std::chrono::milliseconds(1500);
inline constexpr auto kNobodyWait = std::chrono::milliseconds(3000);
inline constexpr std::size_t kMaxTypedUnits = 300;

// Whether a text may be typed beside a spreadsheet's live copy: not empty, at most 300 UTF-16
// units, no control character, and not opening (after white space) with "-", "=", "+" or "@",
// which a spreadsheet would read as a formula.
bool qualifies_for_typing(std::string_view text);

// Pasted, or left on the clipboard (no target, the target is no longer in front, the keystrokes
// were refused, or nobody fetched the text within 3 s); an error text when the clipboard window
// could not be made or the text could not be offered.
std::expected<PasteOutcome, std::string> paste_text(const PasteContext& context, std::string_view text,
                                                    std::optional<platform::WindowId> target);

}  // namespace velto::app::paste
