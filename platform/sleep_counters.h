#pragma once
// Two counters that tell how long the PC slept: one runs on while the PC sleeps, the other stops
// while it sleeps; both in milliseconds from an arbitrary origin. The difference of their moves
// between two readings is the time slept in between. On Windows they are the tick count and the
// unbiased interrupt time; on Linux the boot-time clock and the monotonic clock. One cheap system
// call each; no locks.
#include <cstdint>
#include <optional>

namespace velto::platform {

struct SleepCounters {
    std::uint64_t with_sleep_ms = 0;
    // None when the system could not answer.
    std::optional<std::uint64_t> without_sleep_ms;
};

SleepCounters sleep_counters();

// Whether the run time's steady clock runs on while the PC sleeps (Windows: yes; Linux: no, so a
// sleep never shows as recorded time there).
bool steady_clock_counts_sleep();

}  // namespace velto::platform
