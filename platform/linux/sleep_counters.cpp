/*
 * Reads two millisecond clocks, one that runs on during system sleep and one that stands still, so
 * that the growth of their difference shows the time slept.
 */
#include "platform/sleep_counters.h"

#include <time.h>

#include "platform/sim/pc_state.h"

namespace velto::platform {
namespace {

std::optional<std::uint64_t> clock_ms(clockid_t id) {
    timespec ts{};
    if (clock_gettime(id, &ts) != 0) return std::nullopt;
    // Fractions are cut: 2 s and 345,678,901 ns give 2345.
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000 + static_cast<std::uint64_t>(ts.tv_nsec) / 1'000'000;
}

}  // namespace

SleepCounters sleep_counters() {
    SleepCounters c;
    c.with_sleep_ms = clock_ms(CLOCK_BOOTTIME).value_or(0) + sim::slept_ms().load();
    c.without_sleep_ms = clock_ms(CLOCK_MONOTONIC);
    return c;
}

bool steady_clock_counts_sleep() { return false; }

}  // namespace velto::platform
