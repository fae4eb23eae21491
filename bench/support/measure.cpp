#include "bench/support/measure.h"

#include <time.h>

#include <algorithm>
#include <cstdio>

namespace velto::bench {

double processor_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double processor_time_of(const std::function<void()>& work) {
    const double start = processor_seconds();
    work();
    return processor_seconds() - start;
}

Spread spread_of(std::vector<double> values) {
    if (values.empty()) return {};
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {values.front(), median};
}

void report(benchmark::State& state, const std::string& what, const std::string& counter,
            const std::vector<double>& values, Goal goal, double bound) {
    const Spread s = spread_of(values);
    const bool met = goal == Goal::AtMost ? s.median <= bound : s.median >= bound;
    const std::string line = what + ": min " + std::to_string(s.min) + ", median " + std::to_string(s.median) +
                             " over " + std::to_string(values.size()) + " rounds; goal " +
                             (goal == Goal::AtMost ? "<= " : ">= ") + std::to_string(bound) +
                             (met ? ": met" : ": MISSED");
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    state.counters[counter + "_min"] = s.min;
    state.counters[counter + "_median"] = s.median;
    if (!met) state.SkipWithError(("goal missed: " + line).c_str());
}

void describe(benchmark::State& state, const std::string& what, const std::string& counter,
              const std::vector<double>& values) {
    const Spread s = spread_of(values);
    std::printf("%s: min %f, median %f over %zu rounds\n", what.c_str(), s.min, s.median, values.size());
    std::fflush(stdout);
    state.counters[counter + "_min"] = s.min;
    state.counters[counter + "_median"] = s.median;
}

void compare(benchmark::State& state, const std::string& what, const std::string& reference_name,
             const std::function<void()>& ours, const std::function<void()>& reference, double at_most, int rounds) {
    std::vector<double> ratios, ours_ms, reference_ms;
    for (int r = 0; r < rounds; ++r) {
        // Alternate which side goes first, so that neither always finds the caches warm.
        double a = 0, b = 0;
        if (r % 2 == 0) {
            a = processor_time_of(ours);
            b = processor_time_of(reference);
        } else {
            b = processor_time_of(reference);
            a = processor_time_of(ours);
        }
        ratios.push_back(a / b);
        ours_ms.push_back(a * 1e3);
        reference_ms.push_back(b * 1e3);
    }
    const Spread o = spread_of(ours_ms), ref = spread_of(reference_ms);
    std::printf("%s: %.3f ms min, %.3f ms median; %s: %.3f ms min, %.3f ms median\n", what.c_str(), o.min, o.median,
                reference_name.c_str(), ref.min, ref.median);
    state.counters["ours_ms_median"] = o.median;
    state.counters["reference_ms_median"] = ref.median;
    report(state, what + " / " + reference_name + " (ratio of processor time)", "ratio", ratios, Goal::AtMost, at_most);
}

}  // namespace velto::bench
