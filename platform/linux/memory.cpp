#include "platform/memory.h"

#include <sys/sysinfo.h>

namespace velto::platform {

std::optional<MemoryStatus> SystemMemoryProbe::memory_status() const {
    struct sysinfo info {};
    if (sysinfo(&info) != 0) return std::nullopt;
    const std::uint64_t unit = info.mem_unit ? info.mem_unit : 1;
    return MemoryStatus{static_cast<std::uint64_t>(info.totalram) * unit,
                        (static_cast<std::uint64_t>(info.freeram) + info.bufferram) * unit};
}

}  // namespace velto::platform
