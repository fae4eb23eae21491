#include "platform/windows/native_window.h"

#include <dwmapi.h>
#include <shellscalingapi.h>

#include <algorithm>

#include "platform/windows/wide_text.h"

namespace velto::platform {

std::expected<void, OsError> exclude_from_capture(HWND window, CaptureProtection protection) {
    if (!window) return std::unexpected(OsError{static_cast<std::int32_t>(E_HANDLE), "null window handle"});
    const DWORD affinity = protection == CaptureProtection::Excluded ? WDA_EXCLUDEFROMCAPTURE : WDA_NONE;
    if (SetWindowDisplayAffinity(window, affinity)) return {};
    const DWORD error = GetLastError();
    return std::unexpected(OsError{static_cast<std::int32_t>(HRESULT_FROM_WIN32(error)), system_error_text(error)});
}

std::expected<std::vector<WorkArea>, std::string> monitor_work_areas() {
    auto monitors = monitors_with_scale();
    if (!monitors) return std::unexpected(monitors.error());
    std::vector<WorkArea> areas;
    for (const auto& m : *monitors) areas.push_back(m.work);
    return areas;
}

COLORREF colour_ref(std::uint32_t rgb) { return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

std::vector<AttributeRefused> title_bar::set_colours(HWND window, TitleBarColours colours) {
    std::vector<AttributeRefused> refused;
    if (!window) return refused;
    const std::pair<DWORD, std::uint32_t> attributes[] = {
        {kCaptionColour, colours.caption}, {kTextColour, colours.text}, {kBorderColour, colours.border}};
    for (const auto& [attribute, rgb] : attributes) {
        const COLORREF value = colour_ref(rgb);
        if (const HRESULT hr = DwmSetWindowAttribute(window, attribute, &value, sizeof value); FAILED(hr))
            refused.push_back({attribute, hr});
    }
    return refused;
}

NonActivating make_window_non_activating(HWND window) {
    if (!window) return NonActivating::NullWindow;
    constexpr LONG_PTR kBoth = WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW;
    const LONG_PTR style = GetWindowLongPtrW(window, GWL_EXSTYLE);
    if ((style & kBoth) == kBoth) return NonActivating::AlreadySo;
    SetWindowLongPtrW(window, GWL_EXSTYLE, style | kBoth);
    SetWindowPos(window, nullptr, 0, 0, 0, 0,
                 SWP_FRAMECHANGED | SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE);
    return (GetWindowLongPtrW(window, GWL_EXSTYLE) & kBoth) == kBoth ? NonActivating::Made : NonActivating::NotTaken;
}

bool set_mouse_transparent(HWND window, bool through) {
    if (!window) return false;
    const LONG_PTR style = GetWindowLongPtrW(window, GWL_EXSTYLE);
    // A window made layered here is kept fully opaque; one that was layered keeps its own look.
    if (!(style & WS_EX_LAYERED)) {
        SetWindowLongPtrW(window, GWL_EXSTYLE, style | WS_EX_LAYERED);
        SetLayeredWindowAttributes(window, 0, 255, LWA_ALPHA);
    }
    const LONG_PTR layered = GetWindowLongPtrW(window, GWL_EXSTYLE);
    const LONG_PTR wanted = through ? layered | WS_EX_TRANSPARENT : layered & ~LONG_PTR{WS_EX_TRANSPARENT};
    if (wanted != layered) SetWindowLongPtrW(window, GWL_EXSTYLE, wanted);
    return mouse_transparent(window) == through;
}

bool mouse_transparent(HWND window) {
    if (!window) return false;
    constexpr LONG_PTR kThrough = WS_EX_LAYERED | WS_EX_TRANSPARENT;
    return (GetWindowLongPtrW(window, GWL_EXSTYLE) & kThrough) == kThrough;
}

std::expected<WindowPoint, std::string> cursor_position() {
    POINT at{};
    if (!GetCursorPos(&at))
        return std::unexpected("the cursor could not be read: " + system_error_text(GetLastError()));
    return WindowPoint{at.x, at.y};
}

namespace {

double monitor_scale(HMONITOR monitor) {
    UINT dpi_x = 0, dpi_y = 0;
    if (FAILED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y)) || dpi_x == 0) return 1.0;
    return dpi_x / 96.0;
}

WorkArea area_of(const RECT& r) {
    return {r.left, r.top, static_cast<std::uint32_t>(std::max<LONG>(0, r.right - r.left)),
            static_cast<std::uint32_t>(std::max<LONG>(0, r.bottom - r.top))};
}

BOOL CALLBACK add_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM out) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (GetMonitorInfoW(monitor, &info))
        reinterpret_cast<std::vector<MonitorInfo>*>(out)->push_back(
            {area_of(info.rcMonitor), area_of(info.rcWork), monitor_scale(monitor)});
    return TRUE;
}

}  // namespace

std::expected<std::vector<MonitorInfo>, std::string> monitors_with_scale() {
    std::vector<MonitorInfo> monitors;
    if (!EnumDisplayMonitors(nullptr, nullptr, add_monitor, reinterpret_cast<LPARAM>(&monitors)))
        return std::unexpected("the monitors could not be listed: " + system_error_text(GetLastError()));
    return monitors;
}

void make_see_through(HWND window) {
    if (!window) return;
    SetWindowLongPtrW(window, GWL_EXSTYLE, GetWindowLongPtrW(window, GWL_EXSTYLE) | WS_EX_LAYERED);
    SetLayeredWindowAttributes(window, kSeeThroughColour, 255, LWA_COLORKEY | LWA_ALPHA);
}

double scale_at(POINT point) { return monitor_scale(MonitorFromPoint(point, MONITOR_DEFAULTTONEAREST)); }

UINT window_dpi(HWND window) {
    const UINT dpi = window ? GetDpiForWindow(window) : 0;
    return dpi ? dpi : USER_DEFAULT_SCREEN_DPI;
}

SIZE outer_size_for(HWND window, LONG inner_width, LONG inner_height, UINT dpi) {
    RECT r{0, 0, inner_width, inner_height};
    AdjustWindowRectExForDpi(&r, static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)), FALSE,
                             static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE)), dpi);
    return {r.right - r.left, r.bottom - r.top};
}

void take_suggested_rect(HWND window, LPARAM suggested) {
    const auto* r = reinterpret_cast<const RECT*>(suggested);
    if (!window || !r) return;
    SetWindowPos(window, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace velto::platform
