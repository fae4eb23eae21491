#include "platform/windows/native_window.h"

#include <dwmapi.h>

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

namespace {

BOOL CALLBACK add_work_area(HMONITOR monitor, HDC, LPRECT, LPARAM out) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (GetMonitorInfoW(monitor, &info)) {
        const RECT& r = info.rcWork;
        reinterpret_cast<std::vector<WorkArea>*>(out)->push_back(
            {r.left, r.top, static_cast<std::uint32_t>(std::max<LONG>(0, r.right - r.left)),
             static_cast<std::uint32_t>(std::max<LONG>(0, r.bottom - r.top))});
    }
    return TRUE;
}

}  // namespace

std::expected<std::vector<WorkArea>, std::string> monitor_work_areas() {
    std::vector<WorkArea> areas;
    if (!EnumDisplayMonitors(nullptr, nullptr, add_work_area, reinterpret_cast<LPARAM>(&areas)))
        return std::unexpected("the monitors could not be listed: " + system_error_text(GetLastError()));
    return areas;
}

COLORREF colour_ref(std::uint32_t rgb) { return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

std::vector<AttributeRefused> tint_title_bar(HWND window, TitleBarColours colours) {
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

}  // namespace velto::platform
