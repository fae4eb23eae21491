#pragma once
// Side-by-side measurement for the benchmarks: processor time of the whole process (not wall time,
// which a busy machine inflates), rounds run alternately so that a change of load falls on both
// sides, and one report line that says what was compared, the ratio, its minimum and median over
// the rounds, the stated goal, and whether it was met.
//
// Every goal a benchmark program checks ends in one line of the same form on standard output, which
// scripts/bench reads for its summary:
//   goal met    <what>: <figures> (goal <= G)
//   goal MISSED <what>: <figures> (goal <= G)
// and a run that Google Benchmark reports as failed adds "error       <benchmark>: <message>". The
// program ends with "goals: N met, M missed, E errors" and exits 1 when a goal was missed or a run
// failed (support/main.cpp; a program with a main of its own ends with `finish`).
#include <benchmark/benchmark.h>

#include <functional>
#include <string>
#include <vector>

namespace velto::bench {

// A run of one round (VELTO_BENCH_ONE_ROUND set and not "0"; the sanitized test tree's BenchRound
// tests): every comparison runs once, its goal line says "goal seen" and is not judged, and only a
// failed run fails the program. It shows that every benchmark still runs, not how fast.
bool one_round();
// `rounds`, or `fewest` in a run of one round (a loop of rounds of a benchmark's own).
int rounds_of(int rounds, int fewest = 1);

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

// Prints one goal line (see above) and counts it.
void goal_line(bool met, const std::string& what, const std::string& figures, Goal goal, double bound);

// Reports `values` (one a round; a ratio or a rate) as the goal line "<what>: min M, median D over N
// rounds (goal <= G)" (`what` says which clock the values come from) and as the counters
// `<counter>_min` and `<counter>_median`; the median decides the goal.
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

// A goal on a figure Google Benchmark measures itself, checked once on the run it reports (never on
// the trial runs it makes to choose the iterations): `figure` is one of the run's counters, or
// "cpu_ns", the processor time of one iteration in nanoseconds. `benchmark` is the registered name
// (a BENCHMARK_CAPTURE's "function/capture"); each of its runs (arguments, threads) is checked.
// Declared at namespace scope, beside the BENCHMARK it belongs to:
//   const velto::bench::GoalOn lookup_goal{"BM_Lookup", "cpu_ns", velto::bench::Goal::AtMost, 100, "a lookup, ns"};
struct GoalOn {
    GoalOn(std::string benchmark, std::string figure, Goal goal, double bound, std::string what);
};

// The console's report, with the goals above checked and failed runs counted.
// In colour only on a terminal, so that the goal lines in a file or a pipe start the line.
class GoalReporter : public benchmark::ConsoleReporter {
public:
    GoalReporter();
    void ReportRuns(const std::vector<Run>& runs) override;
};

// Prints the closing "goals: ..." line; the program's exit status (1 when a goal was missed or a
// run failed).
int finish();

}  // namespace velto::bench
