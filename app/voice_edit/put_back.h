#pragma once
// The last stage of a voice edit: the checked answer replaces the selection only while the person
// is still where they pressed the keys (same window in front, same focused control, and for a
// selection read through the accessibility layer the same selected text, no password field);
// otherwise it is left on the clipboard and the person is told so. The answer is never logged.
//
// Blocking (the fresh read up to 1.5 s, the paste up to a few seconds): run it from the voice-edit
// run on the blocking pool. The take lock is held only around the paste.
#include <optional>
#include <string>

#include "app/voice_edit/edit_flow.h"
#include "core/voice_edit/answer_checks.h"
#include "platform/ui_automation.h"

namespace velto::app::voice_edit {

struct PutBack {
    std::string answer;
    std::string selection;  // as read
    core::voice_edit::SelectionSource source = core::voice_edit::SelectionSource::Automation;
    std::string person_id;
    std::optional<platform::WindowId> target_window;
    platform::FocusedWindow focus;  // at the press
};

// Whether the selection is still in place, given what the desktop shows now.
bool still_in_place(const PutBack& edit, platform::WindowId front_now, const platform::FocusedWindow& focus_now,
                    const std::optional<platform::FocusedText>& fresh);

void put_back(const EditFlow& flow, const PutBack& edit);

}  // namespace velto::app::voice_edit
