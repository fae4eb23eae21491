#pragma once
// Side-by-side measurement for the benchmarks: processor time of the whole process (not wall time,
// which a busy machine inflates), rounds run alternately so that a change of load falls on both
// sides, and one report line that says what was compared, the ratio, its minimum and median over
// the rounds, the stated goal, and whether it was met. A missed goal marks the benchmark as failed
// (Google Benchmark prints "ERROR OCCURRED" with the line).
#include <benchmark/benchmark.h>

#include <functional>
#include <string>
#include <vector>

namespace velto::bench {

// Processor time of the process so far, in seconds (every thread).
double processor_seconds();

// The processor time one call of `work` takes.
double processor_time_of(const std::function<void()>& work);

struct Spread {
    double min = 0;
    double median = 0;
};
Spread spread_of(std::vector<double> values);

enum class Goal { AtMost, AtLeast };

// Reports `values` (one a round; a ratio or a rate) as "<what>: min M, median D over N rounds; goal
// <= G: met" (`what` says which clock the values come from) on standard output and as the counters `<counter>_min` and
// `<counter>_median`; the median decides the goal. A missed goal fails the benchmark.
void report(benchmark::State& state, const std::string& what, const std::string& counter,
            const std::vector<double>& values, Goal goal, double bound);

// Reports `values` (one a round) with no goal: "<what>: min M, median D over N rounds".
void describe(benchmark::State& state, const std::string& what, const std::string& counter,
              const std::vector<double>& values);

// Runs `ours` and `reference` alternately `rounds` times and reports their ratios of processor
// time (ours / reference), with the goal that the median ratio is at most `at_most`. Also reports
// both sides' own times (milliseconds).
void compare(benchmark::State& state, const std::string& what, const std::string& reference_name,
             const std::function<void()>& ours, const std::function<void()>& reference, double at_most, int rounds = 7);

}  // namespace velto::bench
