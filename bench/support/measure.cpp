/*
 * Times work in processor time, reduces the rounds to a minimum and a median, judges them against
 * a bound and turns the outcome into an exit status. Verdicts arrive by two paths: `compare` and
 * `report` judge a median inside a running benchmark, while `GoalReporter` checks the goals
 * registered by `GoalOn` objects as results are reported. Both end in `goal_line`, which prints
 * and counts. The counts live in one unsynchronised process-wide tally that `finish` reads, so
 * `finish` belongs after the last benchmark has been reported.
 */
#include "bench/support/measure.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace velto::bench {

// The variable is read on the first call and the answer kept, so changing the environment later
// has no effect. Unset, empty and "0" all mean off.
bool one_round() {
    static const bool on = [] {
        const char* v = std::getenv("VELTO_BENCH_ONE_ROUND");
        return v && *v && std::string_view(v) != "0";
    }();
    return on;
}

int rounds_of(int rounds, int fewest) { return one_round() ? fewest : rounds; }

double processor_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Time `work` spends asleep or blocked adds nothing, but whatever other threads of this process
// run meanwhile is charged to it.
double processor_time_of(const std::function<void()>& work) {
    const double start = processor_seconds();
    work();
    return processor_seconds() - start;
}

// Takes a copy because it sorts; the caller's values keep their round order. An empty list gives
// zeros and never reaches `front()`.
Spread spread_of(std::vector<double> values) {
    if (values.empty()) return {};
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    // An even count averages the two middle values: 4, 1, 3, 2 sorts to 1, 2, 3, 4 and gives 2.5.
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {values.front(), median};
}

namespace {

struct Tally {
    int met = 0;
    int missed = 0;
    int seen = 0;  // one round: figures printed, not judged
    int errors = 0;
};
Tally& tally() {
    static Tally t;
    return t;
}

struct Declared {
    std::string benchmark, figure;
    Goal goal;
    double bound;
    std::string what;
};
// Built on first use because `GoalOn` objects at namespace scope in other source files add to it
// during static initialisation, whose order across files is not fixed.
std::vector<Declared>& declared() {
    static std::vector<Declared> d;
    return d;
}

// Both bounds are inclusive, and a NaN value misses either kind of goal.
bool meets(double value, Goal goal, double bound) { return goal == Goal::AtMost ? value <= bound : value >= bound; }

}  // namespace

void goal_line(bool met, const std::string& what, const std::string& figures, Goal goal, double bound) {
    // `met` is ignored here, so in a one-round run `missed` stays 0 and only errors can make
    // `finish` return 1.
    if (one_round()) {
        ++tally().seen;
        std::printf("goal seen   %s: %s (goal %s %g; one round, not judged)\n", what.c_str(), figures.c_str(),
                    goal == Goal::AtMost ? "<=" : ">=", bound);
        std::fflush(stdout);
        return;
    }
    ++(met ? tally().met : tally().missed);
    std::printf("goal %-6s %s: %s (goal %s %g)\n", met ? "met" : "MISSED", what.c_str(), figures.c_str(),
                goal == Goal::AtMost ? "<=" : ">=", bound);
    std::fflush(stdout);
}

void report(benchmark::State& state, const std::string& what, const std::string& counter,
            const std::vector<double>& values, Goal goal, double bound) {
    const Spread s = spread_of(values);
    char figures[160];
    std::snprintf(figures, sizeof figures, "min %.4g, median %.4g over %zu rounds", s.min, s.median, values.size());
    goal_line(meets(s.median, goal, bound), what, figures, goal, bound);
    state.counters[counter + "_min"] = s.min;
    state.counters[counter + "_median"] = s.median;
}

GoalOn::GoalOn(std::string benchmark, std::string figure, Goal goal, double bound, std::string what) {
    declared().push_back({std::move(benchmark), std::move(figure), goal, bound, std::move(what)});
}

GoalReporter::GoalReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

void GoalReporter::ReportRuns(const std::vector<Run>& runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
        // With repetitions the library also reports means, medians and the like; each repetition
        // is judged on its own, so these are left out.
        if (run.run_type == Run::RT_Aggregate) continue;
        const std::string name = run.benchmark_name();
        if (run.error_occurred) {
            ++tally().errors;
            std::printf("error       %s: %s\n", name.c_str(), run.error_message.c_str());
            continue;
        }
        for (const auto& d : declared()) {
            // `function_name` leaves out arguments and threads, so one declaration for BM_Lookup
            // is judged once for BM_Lookup/64 and again for BM_Lookup/4096.
            if (run.run_name.function_name != d.benchmark) continue;
            double value = 0;
            if (d.figure == "cpu_ns") {
                // The accumulated time is in seconds over all iterations: 0.002 s over 100000
                // iterations is 20 ns.
                value = run.iterations > 0 ? run.cpu_accumulated_time / static_cast<double>(run.iterations) * 1e9 : 0;
            } else if (const auto c = run.counters.find(d.figure); c != run.counters.end()) {
                value = c->second.value;
            } else {
                // A misspelt figure name counts as an error and fails the program, so a goal
                // cannot go unchecked silently.
                ++tally().errors;
                std::printf("error       %s: no figure \"%s\" for its goal\n", name.c_str(), d.figure.c_str());
                continue;
            }
            char figures[160];
            std::snprintf(figures, sizeof figures, "%.4g (%s)", value, name.c_str());
            goal_line(meets(value, d.goal, d.bound), d.what, figures, d.goal, d.bound);
        }
    }
    std::fflush(stdout);
}

int finish() {
    const Tally& t = tally();
    if (one_round())
        std::printf("one round: %d goals seen, %d errors\n", t.seen, t.errors);
    else
        std::printf("goals: %d met, %d missed, %d errors\n", t.met, t.missed, t.errors);
    std::fflush(stdout);
    return t.missed + t.errors > 0 ? 1 : 0;
}

void describe(benchmark::State& state, const std::string& what, const std::string& counter,
              const std::vector<double>& values) {
    const Spread s = spread_of(values);
    std::printf("%s: min %f, median %f over %zu rounds\n", what.c_str(), s.min, s.median, values.size());
    std::fflush(stdout);
    state.counters[counter + "_min"] = s.min;
    state.counters[counter + "_median"] = s.median;
}

// The counter names are fixed, so a second call on the same `state` overwrites the first one's
// counters.
void compare(benchmark::State& state, const std::string& what, const std::string& reference_name,
             const std::function<void()>& ours, const std::function<void()>& reference, double at_most, int rounds) {
    std::vector<double> ratios, ours_ms, reference_ms;
    rounds = rounds_of(rounds);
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
        // Each ratio pairs two neighbouring timings, and the goal uses the median of these ratios,
        // not the ratio of the medians: 1/2, 2/1 and 9/10 give 0.9, where the medians would give
        // 2/2 = 1.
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
