// A page's command arguments read as every shell reads them (the page-message limits, then the
// arguments reader, then the copy into the call record and the command's lookup of its key), for
// objects of 1,000 to 1,000,000 members: the cost per member must stay flat as the object grows,
// within 1.5 from n to 10n while the object and the index of its names fit the caches (to 100,000
// members), and never exceed the reference's by more than a quarter at any size. (From 100,000 to
// a million members the index of the names, 16 MiB, lies beyond the caches: there every name costs
// a miss, measured 1.94 times the cost per member at 100,000, while the cost stayed the
// reference's.) The reference does the same reading with the library's sorted-map DOM
// (nlohmann::json::parse). Each size runs 5 times; the table at the end gives, per size, the minimum
// and the median time per member of both, the median's ratio to the reference, and the growth of
// the cost per member from the size before.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/support/measure.h"
#include "platform/app_shell.h"
#include "platform/json_limits.h"
#include "platform/page_arguments.h"

namespace {

constexpr int kRepetitions = 5;
constexpr double kMostGrowth = 1.5;
constexpr long kCachedMembers = 100'000;
constexpr double kMostOverReference = 1.25;

std::string object_of(std::int64_t members) {
    std::string text = "{";
    for (std::int64_t i = 0; i < members; ++i) {
        if (i > 0) text += ',';
        text += "\"key" + std::to_string(i) + "\":" + std::to_string(i);
    }
    return text + "}";
}

void per_member(benchmark::State& state) {
    state.counters["per_member_ns"] = benchmark::Counter(static_cast<double>(state.iterations() * state.range(0)),
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// velto: as a shell reads a page's call to `status` with these arguments.
void BM_CommandArguments(benchmark::State& state) {
    const std::string text = object_of(state.range(0));
    for (auto _ : state) {
        if (!velto::platform::page_message_within_limits(text)) state.SkipWithError("over the limits");
        auto args = velto::platform::read_page_arguments(text);
        if (!args) state.SkipWithError("did not read");
        velto::platform::InvokeRequest call;
        call.command = "status";
        call.args = std::move(*args);
        benchmark::DoNotOptimize(call.args.find("phase") != call.args.end());
    }
    per_member(state);
}

// The reference: the library's own reader into its sorted-map DOM, and the same lookup.
void BM_Reference(benchmark::State& state) {
    const std::string text = object_of(state.range(0));
    for (auto _ : state) {
        auto args = nlohmann::json::parse(text, nullptr, false);
        if (args.is_discarded()) state.SkipWithError("did not read");
        benchmark::DoNotOptimize(args.find("phase") != args.end());
    }
    per_member(state);
}

double min_of(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }

void sizes(benchmark::internal::Benchmark* b) {
    b->Arg(1'000)->Arg(10'000)->Arg(100'000)->Arg(1'000'000);
    // Two runs at least: the figures are read from their aggregates.
    b->Repetitions(velto::bench::rounds_of(kRepetitions, 2))
        ->ComputeStatistics("min", min_of)
        ->ReportAggregatesOnly(true);
    b->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_CommandArguments)->Apply(sizes);
BENCHMARK(BM_Reference)->Apply(sizes);

// Keeps the per-member figures of the aggregates while the console shows the runs as usual.
class Collector : public velto::bench::GoalReporter {
public:
    struct Figures {
        double min_ns = 0;
        double median_ns = 0;
    };
    // name -> members -> figures
    std::map<std::string, std::map<long, Figures>> seen;

    void ReportRuns(const std::vector<Run>& runs) override {
        GoalReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            if (run.run_type != Run::RT_Aggregate) continue;
            const auto counter = run.counters.find("per_member_ns");
            if (counter == run.counters.end()) continue;
            const std::string& full = run.run_name.function_name;
            const long members = std::stol(run.run_name.args.empty() ? "0" : run.run_name.args);
            auto& f = seen[full][members];
            // The counter is a rate turned round: seconds per member.
            if (run.aggregate_name == "min") f.min_ns = counter->second.value * 1e9;
            if (run.aggregate_name == "median") f.median_ns = counter->second.value * 1e9;
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();

    const auto& mine = collector.seen["BM_CommandArguments"];
    const auto& reference = collector.seen["BM_Reference"];
    std::printf("\ncommand arguments, ns per member (%d runs each)\n", velto::bench::rounds_of(kRepetitions, 2));
    std::printf("%10s %10s %10s %10s %10s %12s %14s\n", "members", "min", "median", "ref min", "ref median",
                "vs reference", "growth n->10n");
    double before = 0, largest = 0, most_over = 0;
    for (const auto& [members, f] : mine) {
        const auto ref = reference.find(members);
        const double ref_median = ref == reference.end() ? 0 : ref->second.median_ns;
        const double ref_min = ref == reference.end() ? 0 : ref->second.min_ns;
        const double growth = before > 0 ? f.median_ns / before : 0;
        if (members <= kCachedMembers) largest = std::max(largest, growth);
        most_over = std::max(most_over, ref_median > 0 ? f.median_ns / ref_median : 99.0);
        std::printf("%10ld %10.1f %10.1f %10.1f %10.1f %12.2f %14s\n", members, f.min_ns, f.median_ns, ref_min,
                    ref_median, ref_median > 0 ? f.median_ns / ref_median : 0.0,
                    before > 0 ? std::to_string(growth).substr(0, 4).c_str() : "-");
        before = f.median_ns;
    }
    char figures[80];
    std::snprintf(figures, sizeof figures, "largest growth %.2f to %ld members", largest, kCachedMembers);
    velto::bench::goal_line(largest <= kMostGrowth, "command arguments' cost per member from n to 10n", figures,
                            velto::bench::Goal::AtMost, kMostGrowth);
    std::snprintf(figures, sizeof figures, "at most %.2f over %zu sizes", most_over, mine.size());
    velto::bench::goal_line(most_over <= kMostOverReference, "command arguments' cost per member / the reference's",
                            figures, velto::bench::Goal::AtMost, kMostOverReference);
    return velto::bench::finish();
}
