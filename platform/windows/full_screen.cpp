#include "platform/full_screen.h"

#include <windows.h>
#include <shellapi.h>

#include <string>

#include "platform/windows/wide_text.h"

namespace velto::platform {
namespace {

ScreenRect rect_of(const RECT& r) {
    return {static_cast<std::int32_t>(r.left), static_cast<std::int32_t>(r.top), static_cast<std::int32_t>(r.right),
            static_cast<std::int32_t>(r.bottom)};
}

}  // namespace

FrontWindowFacts front_window_facts() {
    FrontWindowFacts facts;
    QUERY_USER_NOTIFICATION_STATE state{};
    if (SUCCEEDED(SHQueryUserNotificationState(&state))) facts.state = static_cast<NotificationState>(state);
    const HWND window = GetForegroundWindow();
    if (!window) return facts;
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    facts.own = pid != 0 && pid == GetCurrentProcessId();
    wchar_t class_name[257] = {};
    if (const int n = GetClassNameW(window, class_name, 257); n > 0)
        facts.shell = is_shell_window_class(to_utf8(std::wstring_view(class_name, static_cast<std::size_t>(n))));
    RECT rect{};
    if (!GetWindowRect(window, &rect)) return facts;
    facts.window = rect_of(rect);
    if (const HMONITOR monitor = MonitorFromWindow(window, MONITOR_DEFAULTTONULL)) {
        MONITORINFO info{};
        info.cbSize = sizeof info;
        if (GetMonitorInfoW(monitor, &info)) facts.monitor = rect_of(info.rcMonitor);
    }
    return facts;
}

}  // namespace velto::platform
