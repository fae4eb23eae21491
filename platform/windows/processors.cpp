#include "platform/processors.h"

#include <windows.h>

#include <bit>
#include <thread>

namespace velto::platform {

unsigned usable_processors() {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0)
        return static_cast<unsigned>(std::popcount(static_cast<unsigned long long>(process)));
    return std::thread::hardware_concurrency();
}

namespace {

std::chrono::nanoseconds hundreds_of_ns(const FILETIME& t) {
    const unsigned long long ticks = (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    return std::chrono::nanoseconds(static_cast<long long>(ticks) * 100);
}

}  // namespace

std::optional<ProcessorTimes> processor_times() {
    FILETIME idle{}, kernel{}, user{};
    FILETIME created{}, ended{}, own_kernel{}, own_user{};
    ProcessorTimes times;
    times.at = std::chrono::steady_clock::now();
    // The system's idle time is the sum over all its processors: a process held to some of them
    // reads the others' idle time too (the engine never takes more threads than it may run anyway).
    if (!GetSystemTimes(&idle, &kernel, &user)) return std::nullopt;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &ended, &own_kernel, &own_user)) return std::nullopt;
    times.idle = hundreds_of_ns(idle);
    times.own = hundreds_of_ns(own_kernel) + hundreds_of_ns(own_user);
    return times;
}

}  // namespace velto::platform
