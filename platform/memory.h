#pragma once
// How much physical memory the PC has and how much of it is free.
#include <cstdint>
#include <optional>

namespace velto::platform {

struct MemoryStatus {
    std::uint64_t total_bytes = 0;
    std::uint64_t available_bytes = 0;
};

class MemoryProbe {
public:
    virtual ~MemoryProbe() = default;
    // None when the operating system does not answer. Safe to call from any thread.
    virtual std::optional<MemoryStatus> memory_status() const = 0;
};

// Asks the kernel (sysinfo): total RAM, and free plus buffer RAM as the available part.
class SystemMemoryProbe final : public MemoryProbe {
public:
    std::optional<MemoryStatus> memory_status() const override;
};

}  // namespace velto::platform
