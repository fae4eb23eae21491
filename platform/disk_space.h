#pragma once
// The free space of a disk, as the calling user may use it (quotas counted). One system call; no
// locks.
#include <cstdint>
#include <filesystem>
#include <optional>

namespace velto::platform {

// The bytes available to this user on the disk that holds `path`; none when it cannot be read.
std::optional<std::uint64_t> free_disk_space(const std::filesystem::path& path);

}  // namespace velto::platform
