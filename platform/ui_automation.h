#pragma once
// What the accessibility layer says about the control that has the keyboard focus: whether it is a
// password field, its class name and the text of its current selection, and which window holds the
// focus inside the window in front. Voice edit reads the selection through it before it falls back
// to a clipboard copy, and reads it again to see that the selection is still in place.
//
// `read_focused_text` blocks on the accessibility provider of the application in front, which may
// hang: callers run it on a thread of its own and wait for it only for a bounded time. It never
// fails: every failure gives the empty result. `focused_window` asks the window system only and
// returns at once. No locks are held across calls.
#include <cstddef>
#include <optional>
#include <string>

#include "platform/desktop.h"

namespace velto::platform {

// Ranges of a selection that are read, and UTF-16 units read of each (one more than the largest
// selection voice edit takes, so that a longer one shows as too long).
inline constexpr std::size_t kMaxSelectionRanges = 16;
inline constexpr std::size_t kMaxRangeUnits = 24'001;

struct FocusedText {
    // The selected ranges' texts joined by a line feed, empty ones left out; none when the control
    // offers no text or a step failed.
    std::optional<std::string> selected_text;
    std::optional<std::string> class_name;  // none when unknown or empty
    bool password_field = false;
    bool operator==(const FocusedText&) const = default;
};

// The focused window of the window in front's thread; `window` means something only when known.
struct FocusedWindow {
    bool known = false;
    WindowId window = 0;
    bool operator==(const FocusedWindow&) const = default;
};

class UiAutomation {
public:
    virtual ~UiAutomation() = default;
    virtual FocusedText read_focused_text() = 0;
    virtual FocusedWindow focused_window() = 0;
};

// The accessibility layer of this machine: UI Automation on Windows, the simulated desktop's
// focused field on Linux.
UiAutomation& system_ui_automation();

}  // namespace velto::platform
