#include "platform/disk_space.h"

#include <windows.h>

namespace velto::platform {

std::optional<std::uint64_t> free_disk_space(const std::filesystem::path& path) {
    ULARGE_INTEGER available{};
    if (!GetDiskFreeSpaceExW(path.c_str(), &available, nullptr, nullptr)) return std::nullopt;
    return static_cast<std::uint64_t>(available.QuadPart);
}

}  // namespace velto::platform
