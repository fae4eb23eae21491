#include "platform/installer.h"
#include "platform/file.h"

#include <fmt/format.h>
#include <stdlib.h>

#include "platform/process_control.h"

namespace velto::platform {

std::expected<std::filesystem::path, std::string> system_temp_folder() {
    std::error_code ec;
    auto temp = std::filesystem::temp_directory_path(ec);
    if (ec) return std::unexpected(fmt::format("no temp folder: {}", ec.message()));
    return temp;
}

std::expected<std::filesystem::path, std::string> make_unique_folder(const std::filesystem::path& temp,
                                                                     std::string_view prefix) {
    auto folder = create_new_folder(temp, prefix);
    if (!folder) return std::unexpected(fmt::format("no folder for the installer in {}", temp.string()));
    return *folder;
}

std::expected<void, std::string> start_installer(const InstallerFile& installer, const std::vector<std::string>& args) {
    auto started = spawn_detached(installer.file, args);
    if (!started) return std::unexpected(started.error());
    return {};
}

}  // namespace velto::platform
