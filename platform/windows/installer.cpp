#include "platform/installer.h"
#include "platform/file.h"

#include <windows.h>

#include <fmt/format.h>

#include <array>
#include <cstddef>

#include "platform/process_control.h"
#include "platform/random.h"
#include "platform/windows/wide_text.h"

namespace velto::platform {

std::expected<std::filesystem::path, std::string> system_temp_folder() {
    std::array<wchar_t, MAX_PATH + 2> buffer{};
    const DWORD n = GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (n == 0 || n >= buffer.size())
        return std::unexpected(fmt::format("no temp folder: {}", system_error_text(GetLastError())));
    return std::filesystem::path(std::wstring(buffer.data(), n));
}

std::expected<std::filesystem::path, std::string> make_unique_folder(const std::filesystem::path& temp,
                                                                     std::string_view prefix) {
    auto folder = create_new_folder(temp, prefix);
    if (!folder)
        return std::unexpected(
            fmt::format("no folder for the installer in the temp folder: {}", folder.error().message()));
    return *folder;
}

std::expected<void, std::string> start_installer(const InstallerFile& installer, const std::vector<std::string>& args) {
    std::expected<int, std::string> started = std::unexpected(std::string());
    if (installer.file.extension() == L".msi") {
        // A package is installed by the system's installer service.
        std::array<wchar_t, MAX_PATH> system{};
        const UINT n = GetSystemDirectoryW(system.data(), static_cast<UINT>(system.size()));
        if (n == 0 || n >= system.size())
            return std::unexpected(fmt::format("no system folder: {}", system_error_text(GetLastError())));
        std::vector<std::string> msi_args = {"/i", to_utf8(installer.file.wstring())};
        msi_args.insert(msi_args.end(), args.begin(), args.end());
        started = spawn_detached(std::filesystem::path(std::wstring(system.data(), n)) / L"msiexec.exe", msi_args);
    } else {
        started = spawn_detached(installer.file, args);
    }
    if (!started) return std::unexpected(started.error());
    return {};
}

}  // namespace velto::platform
