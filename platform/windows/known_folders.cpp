#include "platform/known_folders.h"

#include <shlobj.h>

#include "platform/windows/wide_text.h"

namespace velto::platform {

// The known folder for local application data; the LOCALAPPDATA variable only when the shell
// cannot name it (a service account without a profile, say).
std::expected<std::filesystem::path, std::string> local_app_data(const Environment& env) {
    wchar_t* folder = nullptr;
    const HRESULT hr = SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &folder);
    if (SUCCEEDED(hr) && folder) {
        std::filesystem::path path(folder);
        CoTaskMemFree(folder);
        return path;
    }
    CoTaskMemFree(folder);
    if (auto v = env.get("LOCALAPPDATA"); v && !v->empty()) return std::filesystem::path(to_wide(*v));
    return std::unexpected(std::string("The local application data folder could not be found: ") + hresult_text(hr));
}

// The known folder for downloads; the Downloads folder of the profile when the shell cannot name it.
std::expected<std::filesystem::path, std::string> downloads_folder(const Environment& env) {
    wchar_t* folder = nullptr;
    const HRESULT hr = SHGetKnownFolderPath(FOLDERID_Downloads, KF_FLAG_DEFAULT, nullptr, &folder);
    if (SUCCEEDED(hr) && folder) {
        std::filesystem::path path(folder);
        CoTaskMemFree(folder);
        return path;
    }
    CoTaskMemFree(folder);
    if (auto v = env.get("USERPROFILE"); v && !v->empty()) return std::filesystem::path(to_wide(*v)) / L"Downloads";
    return std::unexpected(std::string("The Downloads folder could not be found: ") + hresult_text(hr));
}

// The user's own temporary folder: private to the user by its access rights.
std::expected<std::filesystem::path, std::string> runtime_dir(const Environment&) {
    wchar_t buffer[MAX_PATH + 1] = {};
    const DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
    if (n == 0 || n > MAX_PATH)
        return std::unexpected(std::string("The temporary folder could not be found: ") +
                               system_error_text(GetLastError()));
    return std::filesystem::path(std::wstring(buffer, n));
}

std::expected<std::filesystem::path, std::string> resource_folder() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0)
            return std::unexpected(std::string("The program's folder could not be found: ") +
                                   system_error_text(GetLastError()));
        if (n < buffer.size()) {
            buffer.resize(n);
            return std::filesystem::path(buffer).parent_path();
        }
        if (buffer.size() >= 32768)
            return std::unexpected(std::string("The program's folder could not be found: its path is too long."));
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace velto::platform
