#pragma once
// The Windows switch behind keep_full_speed, with its failure made visible: Windows throttles the
// execution speed of processes it thinks are in the background, which would slow the speech engine
// down while the person waits for text. One system call; no locks, no waits.
#include <expected>
#include <string>

namespace velto::platform {

enum class Throttling { Off, SystemDecides };

// SetProcessInformation(ProcessPowerThrottling) for this process; the system's error text on failure.
std::expected<void, std::string> set_power_throttling(Throttling throttling);

}  // namespace velto::platform
