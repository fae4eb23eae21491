/*
 * Counts the processors this process may run on, and samples their idle time beside the process's
 * own CPU time. Both start from the affinity mask, so a pinned process is measured against its own
 * processors. A sample holds running totals, so a load comes from the difference between two
 * samples.
 */
#include "platform/processors.h"

#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <charconv>
#include <string>
#include <string_view>
#include <thread>

#include "platform/file.h"

namespace velto::platform {

unsigned usable_processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        if (const int count = CPU_COUNT(&set); count > 0) return static_cast<unsigned>(count);
    }
    // Reached when the mask cannot be read, as on a machine with more processors than cpu_set_t
    // holds; the answer may be 0.
    return std::thread::hardware_concurrency();
}

namespace {

// The idle and iowait ticks of one "cpuN ..." line of /proc/stat (its 4th and 5th numbers), for a
// processor in `allowed`; none for any other line.
std::optional<unsigned long long> idle_ticks_of_line(std::string_view line, const cpu_set_t& allowed) {
    // The digit test drops the summed "cpu" line, which would count the processors a second time.
    if (!line.starts_with("cpu") || line.size() < 4 || line[3] < '0' || line[3] > '9') return std::nullopt;
    const char* p = line.data() + 3;
    const char* end = line.data() + line.size();
    int cpu = -1;
    auto [after, ec] = std::from_chars(p, end, cpu);
    if (ec != std::errc() || cpu < 0 || cpu >= CPU_SETSIZE || !CPU_ISSET(cpu, &allowed)) return std::nullopt;
    unsigned long long idle = 0;
    p = after;
    for (int field = 0; field < 5; ++field) {
        while (p < end && *p == ' ') ++p;
        unsigned long long value = 0;
        auto [next, bad] = std::from_chars(p, end, value);
        if (bad != std::errc()) return std::nullopt;
        // Fields count from 0, so "cpu2 10 0 5 300 20" gives 300 + 20 = 320.
        if (field >= 3) idle += value;
        p = next;
    }
    return idle;
}

}  // namespace

std::optional<ProcessorTimes> processor_times() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return std::nullopt;
    const long ticks_per_second = sysconf(_SC_CLK_TCK);
    timespec own{};
    if (ticks_per_second <= 0 || clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &own) != 0) return std::nullopt;
    ProcessorTimes times;
    times.at = std::chrono::steady_clock::now();
    const auto text = read_whole("/proc/stat", 1u << 20);
    if (!text) return std::nullopt;
    unsigned long long ticks = 0;
    bool any = false;
    for (std::size_t from = 0; from < text->size();) {
        // A last line without a newline ends at the text's size; `from` then passes that size and
        // the loop stops.
        const std::size_t to = std::min(text->find('\n', from), text->size());
        if (const auto idle = idle_ticks_of_line(std::string_view(*text).substr(from, to - from), allowed)) {
            ticks += *idle;
            any = true;
        }
        from = to + 1;
    }
    // A sum of 0 from busy processors is a valid answer; finding no allowed processor is not.
    if (!any) return std::nullopt;
    // At 100 ticks a second one tick is 10,000,000 ns, so 250 ticks give 2.5 s.
    times.idle = std::chrono::nanoseconds(static_cast<long long>(ticks) * (1'000'000'000LL / ticks_per_second));
    times.own = std::chrono::seconds(own.tv_sec) + std::chrono::nanoseconds(own.tv_nsec);
    return times;
}

}  // namespace velto::platform
