/*
 * Checks a resource name, then looks for it as a regular file in the resource folder.
 */
#include "platform/resources.h"

#include <fmt/format.h>

#include "platform/known_folders.h"

namespace velto::platform {

std::expected<std::filesystem::path, std::string> resolve_resource(std::string_view name) {
    // Going through char8_t makes the path read the name as UTF-8 on every system.
    const std::filesystem::path relative{std::u8string(name.begin(), name.end())};
    bool plain = !name.empty() && relative.is_relative() && !relative.has_root_name();
    // Even "a/../b", which would stay inside the folder, is refused.
    for (const auto& part : relative)
        if (part == "..") plain = false;
    if (!plain) return std::unexpected(fmt::format("{} is not a resource name", name));
    auto folder = resource_folder();
    if (!folder) return std::unexpected(folder.error());
    auto path = *folder / relative;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return std::unexpected(fmt::format("the resource {} is not in {}", name, folder->string()));
    return path;
}

}  // namespace velto::platform
