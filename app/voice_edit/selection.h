#pragma once
// Settling which text voice edit rewrites: the selection read through the accessibility layer at
// the press when it gave one, else a copy of the selection through the clipboard; a password field,
// an application that moved on, a remote session, a spreadsheet's live copy, a password manager's
// copy, a terminal, nothing selected or a text that is too long each refuse with their notice.
// The selected text is never logged, only its length and where it came from.
//
// pick_selection blocks (the clipboard copy, about 1.5 s at most): run it on the blocking pool
// under the take lock.
#include <cstddef>
#include <expected>
#include <optional>
#include <string>

#include "app/paste/selection.h"
#include "app/voice_edit/edit_take.h"
#include "core/voice_edit/answer_checks.h"
#include "platform/ui_automation.h"

namespace velto::app::voice_edit {

using core::voice_edit::SelectionSource;

struct SelectionPick {
    enum class Kind : std::uint8_t { Text, SecureField, Skipped, Nothing, TooLong };
    Kind kind = Kind::Nothing;
    std::string text;  // Text: exactly as read
    SelectionSource source = SelectionSource::Automation;
    paste::SelectionSkip skip = paste::SelectionSkip::AppChanged;  // Skipped
    std::size_t count = 0;                                         // TooLong: UTF-16 units
    bool operator==(const SelectionPick&) const = default;
};

struct PickedText {
    std::string text;
    SelectionSource source = SelectionSource::Automation;
    bool operator==(const PickedText&) const = default;
};

SelectionPick pick_selection(const paste::PasteContext& context, const platform::FocusedText& read,
                             std::optional<platform::WindowId> target);

// The text and its source, or the notice to show; writes the information lines.
std::expected<PickedText, VoiceEditNotice> selection_outcome(SelectionPick pick);

}  // namespace velto::app::voice_edit
