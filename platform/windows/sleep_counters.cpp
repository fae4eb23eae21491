#include "platform/sleep_counters.h"

#include <windows.h>

namespace velto::platform {

SleepCounters sleep_counters() {
    SleepCounters c;
    c.with_sleep_ms = GetTickCount64();
    ULONGLONG unbiased = 0;  // 100 ns units
    if (QueryUnbiasedInterruptTime(&unbiased)) c.without_sleep_ms = unbiased / 10'000;
    return c;
}

bool steady_clock_counts_sleep() { return true; }

}  // namespace velto::platform
