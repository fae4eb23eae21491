#pragma once
// Reading the focused control's selection for voice edit without ever hanging on the application
// in front: each read runs on a short-lived thread of its own ("velto-selection"), and the caller
// waits for it at most 1.5 s. A read that does not answer in time gives the empty result; its
// thread is left to end on its own and a late answer is thrown away. Nothing is logged.
#include <chrono>
#include <future>

#include "platform/ui_automation.h"

namespace velto::app::voice_edit {

using platform::FocusedText;

inline constexpr auto kFocusedTextWait = std::chrono::milliseconds(1500);
inline constexpr const char* kSelectionThreadName = "velto-selection";

// Blocking, at most `wait`: the read's result, or the empty result.
FocusedText read_focused_text(platform::UiAutomation& automation, std::chrono::milliseconds wait = kFocusedTextWait);

// The reading thread's body: sends exactly one result (a receiver that is gone is ignored).
void focused_text_thread(platform::UiAutomation& automation, std::promise<FocusedText> reply);

}  // namespace velto::app::voice_edit
