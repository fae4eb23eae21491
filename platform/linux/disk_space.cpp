#include "platform/disk_space.h"

#include "platform/sim/pc_state.h"

namespace velto::platform {

// The simulated disk's answer when the dev shell set one, else the real disk's.
std::optional<std::uint64_t> free_disk_space(const std::filesystem::path& path) {
    if (const auto simulated = sim::free_bytes_override().load(); simulated >= 0)
        return static_cast<std::uint64_t>(simulated);
    std::error_code error;
    const auto space = std::filesystem::space(path, error);
    if (error) return std::nullopt;
    return static_cast<std::uint64_t>(space.available);
}

}  // namespace velto::platform
