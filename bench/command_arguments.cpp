// A page's command arguments read as every shell reads them (the page-message limits, then the
// arguments reader, then the copy into the call record and the command's lookup of its key), for
// objects of 1,000 to 1,000,000 members: the cost per member must stay flat as the object grows,
// within 1.5 from n to 10n while the object and the index of its names fit the caches (to 100,000
// members), and never exceed the reference's by more than a quarter at any size. (A table of the
// names' places, 16 MiB at a million members, lay beyond the caches and cost a miss a name, 1.94
// times the cost per member at 100,000; the repeated names are now found by sorting their hashes,
// in order through memory. The reference's cost per member falls from 100,000 to a million
// instead, as its sorted map meets these names nearly in order.) The reference does the same
// reading with the library's sorted-map DOM (nlohmann::json::parse). Each size runs 5 times; the
// table at the end gives, per size, the minimum and the median time per member of both, the
// median's ratio to the reference, and the growth of the cost per member from the size before; a
// last line gives both at a million members with the names in an order of their own, as a page's
// are (stated, no goal).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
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

// Named key0, key1, ... in that order; or, `shuffled`, the same names in an order of their own.
std::string object_of(std::int64_t members, bool shuffled = false) {
    std::vector<std::int64_t> names(static_cast<std::size_t>(members));
    for (std::int64_t i = 0; i < members; ++i) names[static_cast<std::size_t>(i)] = i;
    if (shuffled) std::shuffle(names.begin(), names.end(), std::mt19937_64(7));
    std::string text = "{";
    for (std::int64_t i = 0; i < members; ++i) {
        if (i > 0) text += ',';
        text += "\"key" + std::to_string(names[static_cast<std::size_t>(i)]) + "\":" + std::to_string(i);
    }
    return text + "}";
}

void per_member(benchmark::State& state) {
    state.counters["per_member_ns"] = benchmark::Counter(static_cast<double>(state.iterations() * state.range(0)),
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// velto: as a shell reads a page's call to `status` with these arguments.
void BM_CommandArguments(benchmark::State& state, bool shuffled) {
    const std::string text = object_of(state.range(0), shuffled);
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
void BM_Reference(benchmark::State& state, bool shuffled) {
    const std::string text = object_of(state.range(0), shuffled);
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
BENCHMARK_CAPTURE(BM_CommandArguments, in_order, false)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Reference, in_order, false)->Apply(sizes);

// The names in no order, as a page's are, at a million members (stated, no goal): the sorted map
// meets the names above nearly in order, each beside the one before it in its tree, so that its
// cost per member falls from 100,000 to a million members; shuffled, every name walks the tree.
void shuffled_size(benchmark::internal::Benchmark* b) {
    b->Arg(1'000'000)->Repetitions(velto::bench::rounds_of(2, 2))->ReportAggregatesOnly(true);
    b->Unit(benchmark::kMillisecond);
}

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
    // Not in a run of one round: the sorted map's walks of a million shuffled names take minutes
    // under the sanitizers.
    if (!velto::bench::one_round()) {
        benchmark::RegisterBenchmark("BM_CommandArguments/shuffled", BM_CommandArguments, true)->Apply(shuffled_size);
        benchmark::RegisterBenchmark("BM_Reference/shuffled", BM_Reference, true)->Apply(shuffled_size);
    }
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();

    const auto& mine = collector.seen["BM_CommandArguments/in_order"];
    const auto& reference = collector.seen["BM_Reference/in_order"];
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
    const auto& mine_shuffled = collector.seen["BM_CommandArguments/shuffled"];
    const auto& reference_shuffled = collector.seen["BM_Reference/shuffled"];
    if (!mine_shuffled.empty() && !reference_shuffled.empty()) {
        const double m = mine_shuffled.begin()->second.median_ns;
        const double r = reference_shuffled.begin()->second.median_ns;
        std::printf("names shuffled, %ld members: %.1f ns per member, the reference's %.1f (%.2f of it)\n",
                    mine_shuffled.begin()->first, m, r, r > 0 ? m / r : 0.0);
    }
    return velto::bench::finish();
}
