#pragma once
// The Win32 side of a window's control (platform/window_control.h) that the webview shell builds
// on: the display affinity of a native window and the work areas of the monitors. Short system
// calls; no locks of ours. SetWindowDisplayAffinity only works from the thread that owns the window.
#include <windows.h>

#include <expected>
#include <string>
#include <vector>

#include "platform/window_control.h"

namespace velto::platform {

// WDA_EXCLUDEFROMCAPTURE for Excluded, WDA_NONE for Capturable. A null handle is refused.
std::expected<void, OsError> set_display_affinity(HWND window, CaptureProtection protection);

// Each monitor's rectangle less the taskbar, in physical virtual-screen pixels.
std::expected<std::vector<WorkArea>, std::string> monitor_work_areas();

}  // namespace velto::platform
