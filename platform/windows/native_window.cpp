#include "platform/windows/native_window.h"

#include <algorithm>

#include "platform/windows/wide_text.h"

namespace velto::platform {

std::expected<void, OsError> set_display_affinity(HWND window, CaptureProtection protection) {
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

}  // namespace velto::platform
