#include "platform/disk_space.h"

namespace velto::platform {

std::optional<std::uint64_t> free_disk_space(const std::filesystem::path& path) {
    std::error_code error;
    const auto space = std::filesystem::space(path, error);
    if (error) return std::nullopt;
    return static_cast<std::uint64_t>(space.available);
}

}  // namespace velto::platform
