#pragma once
// How many processors this process may run on: those its affinity allows (a process held to two of
// eight runs on two), else what the system reports; 0 when it reports nothing. And how busy they
// are: the processor time they spent idle and the time this process used, read at one moment, so
// that two readings tell how many processors were free to this process between them.
#include <chrono>
#include <optional>

namespace velto::platform {

unsigned usable_processors();

struct ProcessorTimes {
    // Summed over the processors this process may run on (on Windows, over all of them), since some
    // fixed point of the system's; the system counts it in ticks (10 ms on Linux, 15.6 ms on Windows).
    std::chrono::nanoseconds idle{};
    // This process's processor time, all its threads, user and system.
    std::chrono::nanoseconds own{};
    // When they were read.
    std::chrono::steady_clock::time_point at{};
};

// None when the system says nothing of its processors' idle time.
std::optional<ProcessorTimes> processor_times();

}  // namespace velto::platform
