// The main of every benchmark program: Google Benchmark's own, with the goals checked on the runs it
// reports and an exit status that says whether they were all met (support/measure.h).
#include <benchmark/benchmark.h>

#include "bench/support/measure.h"

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    velto::bench::GoalReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return velto::bench::finish();
}
