#include "platform/memory.h"

#include <windows.h>

namespace velto::platform {

std::optional<MemoryStatus> SystemMemoryProbe::memory_status() const {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status)) return std::nullopt;
    return MemoryStatus{status.ullTotalPhys, status.ullAvailPhys};
}

}  // namespace velto::platform
