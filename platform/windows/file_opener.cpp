#include "platform/windows/file_opener.h"

#include <windows.h>

#include <shellapi.h>
#include <shlobj.h>

#include "platform/windows/wide_text.h"

namespace velto::platform {

std::expected<void, std::string> open_with_default_program(const std::filesystem::path& file) {
    const std::wstring wide = file.wstring();
    SetLastError(ERROR_SUCCESS);
    const auto code =
        reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (code > 32) return {};
    // ShellExecuteW answers an old-style code of 32 or less; the thread's error is the finer one.
    const DWORD error = GetLastError();
    if (error != ERROR_SUCCESS) return std::unexpected(system_error_text(error));
    if (code == SE_ERR_NOASSOC) return std::unexpected(system_error_text(ERROR_NO_ASSOCIATION));
    return std::unexpected(system_error_text(static_cast<DWORD>(code)));
}

std::expected<void, std::string> show_in_folder(const std::filesystem::path& file) {
    const std::wstring wide = file.wstring();
    if (GetFileAttributesW(wide.c_str()) == INVALID_FILE_ATTRIBUTES)
        return std::unexpected(system_error_text(GetLastError()));
    PIDLIST_ABSOLUTE item = ILCreateFromPathW(wide.c_str());
    if (!item) return std::unexpected(system_error_text(ERROR_FILE_NOT_FOUND));
    const HRESULT hr = SHOpenFolderAndSelectItems(item, 0, nullptr, 0);
    ILFree(item);
    if (FAILED(hr)) return std::unexpected(hresult_text(hr));
    return {};
}

}  // namespace velto::platform
