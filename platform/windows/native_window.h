#pragma once
// The Win32 side of a window's control (platform/window_control.h) that the webview shell builds
// on: the display affinity of a native window, the work areas of the monitors, the title bar's
// colours and the non-activating tool window that the indicator and the idle bar are. None keeps a
// window or a handle. Short system calls; no locks of ours. They work from the thread that owns the
// window. Callers log what comes back; nothing here fails its caller.
#include <windows.h>

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "platform/app_shell.h"
#include "platform/window_control.h"

namespace velto::platform {

// WDA_EXCLUDEFROMCAPTURE for Excluded, WDA_NONE for Capturable. A null handle is refused.
std::expected<void, OsError> exclude_from_capture(HWND window, CaptureProtection protection);

// Each monitor's rectangle less the taskbar, in physical virtual-screen pixels.
std::expected<std::vector<WorkArea>, std::string> monitor_work_areas();

// The title bar's colours: TitleBarColours (platform/window_control.h).
// The window attribute numbers: caption 35, text 36, border 34, set in that order.
inline constexpr DWORD kCaptionColour = 35, kTextColour = 36, kBorderColour = 34;
// One attribute the system refused, with its HRESULT.
struct AttributeRefused {
    DWORD attribute = 0;
    HRESULT result = S_OK;
    bool operator==(const AttributeRefused&) const = default;
};
// 0xRRGGBB as the system's COLORREF, 0x00BBGGRR.
COLORREF colour_ref(std::uint32_t rgb);
namespace title_bar {
// Tints the title bar; each attribute is set even when one before was refused. A null window does nothing.
std::vector<AttributeRefused> set_colours(HWND window, TitleBarColours colours);
}  // namespace title_bar

// What making a window a non-activating tool window came to.
enum class NonActivating : std::uint8_t {
    NullWindow,  // "make_window_non_activating: null window handle"
    AlreadySo,   // both flags were there; nothing changed
    Made,
    NotTaken,  // "make_window_non_activating: could not set WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW"
};
NonActivating make_window_non_activating(HWND window);

// ---- Floating windows and the screens ----
// Lets every click through the window to the windows below (WS_EX_LAYERED | WS_EX_TRANSPARENT; a
// window that was not layered yet stays fully opaque), or takes clicks again; false for a null
// window or when the styles did not take.
bool set_mouse_transparent(HWND window, bool through);
bool mouse_transparent(HWND window);
// The mouse cursor in physical virtual-screen pixels.
std::expected<WindowPoint, std::string> cursor_position();
// Each monitor's rectangle, work area and scale (its effective dots per inch over 96; 1.0 when the
// system does not say), in the system's order.
std::expected<std::vector<MonitorInfo>, std::string> monitors_with_scale();
// A floating window's ground: this colour (its class's background) shows as nothing, so only what
// its page draws is seen.
inline constexpr COLORREF kSeeThroughColour = RGB(1, 0, 1);
void make_see_through(HWND window);
// The scale of the monitor that holds the point (the nearest one when none does).
double scale_at(POINT point);

// ---- Dots per inch ----
// velto.exe lays its windows out at the dots per inch of their monitor (its manifest makes it
// per-monitor aware), and a window that moves to a monitor of other dots per inch follows:
// The window's dots per inch (96 when the system does not say).
UINT window_dpi(HWND window);
// The outer size of the window for this inner size, its frame at these dots per inch.
SIZE outer_size_for(HWND window, LONG inner_width, LONG inner_height, UINT dpi);
// WM_DPICHANGED: the window takes the rectangle the system suggests for its new dots per inch (its
// place kept, its size scaled); its WM_SIZE then lays out what it holds.
void take_suggested_rect(HWND window, LPARAM suggested);

}  // namespace velto::platform
