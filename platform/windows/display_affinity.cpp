#include "platform/display_affinity.h"

#include <windows.h>

#include "platform/windows/wide_text.h"

namespace velto::platform {

// HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion, value CurrentBuildNumber, as text.
std::expected<std::uint32_t, std::string> read_windows_build() {
    wchar_t buffer[64] = {};
    DWORD size = sizeof buffer - sizeof(wchar_t);
    const LSTATUS status =
        RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", L"CurrentBuildNumber",
                     RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr, buffer, &size);
    if (status != ERROR_SUCCESS) return std::unexpected(system_error_text(static_cast<DWORD>(status)));
    std::wstring text(buffer, size / sizeof(wchar_t));
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    if (auto number = parse_build_number(to_utf8(text))) return *number;
    return std::unexpected("the build number is not a number: " + to_utf8(text));
}

}  // namespace velto::platform
