// Reading JSON objects of 1,000 to 1,000,000 members with the strict reader, side by side with the
// JSON library's own parser (nlohmann::json::parse, whose objects are sorted maps that find repeated
// names too; its ordered objects would scan every member for each name): the strict reader must stay
// within 1.2 times the library at every size, a million members included, so its cost per member
// stays as flat as the library's. The located reader and the settings reading report their time per
// member ("per_member_ns") at each size.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>

#include "bench/support/measure.h"
#include "core/base/record.h"
#include "core/base/strict_json.h"
#include "core/settings/settings.h"

namespace {

using velto::core::base::parse_located;
using velto::core::base::parse_strict;

std::string object_of(std::int64_t members) {
    std::string text = "{";
    for (std::int64_t i = 0; i < members; ++i) {
        if (i > 0) text += ',';
        text += "\"member" + std::to_string(i) + "\":" + std::to_string(i);
    }
    return text + "}";
}

void per_member(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["per_member_ns"] = benchmark::Counter(static_cast<double>(state.iterations() * state.range(0)),
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The strict DOM reader with repeated names refused (service answers, command arguments), against
// the library's parser reading the same text. Each round reads about a million members per side.
void BM_StrictObjectVersusLibraryParser(benchmark::State& state) {
    const std::string text = object_of(state.range(0));
    const std::int64_t reads = std::max<std::int64_t>(1, 1'000'000 / state.range(0));
    bool read = true;
    for (auto _ : state)
        velto::bench::compare(
            state, "strict reader, " + std::to_string(state.range(0)) + " members", "nlohmann::json::parse",
            [&] {
                for (std::int64_t i = 0; i < reads; ++i) {
                    auto r = parse_strict(text);
                    read = read && r.has_value();
                    benchmark::DoNotOptimize(r);
                }
            },
            [&] {
                for (std::int64_t i = 0; i < reads; ++i) benchmark::DoNotOptimize(nlohmann::json::parse(text));
            },
            1.2, 5);
    if (!read) state.SkipWithError("did not read");
}
BENCHMARK(BM_StrictObjectVersusLibraryParser)
    ->Arg(1'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The located reader and its DOM (records read from service answers).
void BM_LocatedObjectToDom(benchmark::State& state) {
    const std::string text = object_of(state.range(0));
    for (auto _ : state) {
        auto r = parse_located(text);
        if (!r) state.SkipWithError("did not read");
        auto dom = r->to_json();
        benchmark::DoNotOptimize(dom);
    }
    per_member(state);
}
BENCHMARK(BM_LocatedObjectToDom)->Arg(1'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// A settings document with that many unknown keys, read and written again as at start.
void BM_SettingsWithManyKeys(benchmark::State& state) {
    const std::string text = object_of(state.range(0));
    for (auto _ : state) {
        auto parsed = parse_strict(text, {.reject_duplicate_keys = false});
        auto settings = velto::core::settings::from_json(velto::core::settings::sorted(*parsed));
        if (!settings) state.SkipWithError("did not read");
        auto written = velto::core::settings::file_text(*settings);
        benchmark::DoNotOptimize(written);
    }
    per_member(state);
}
BENCHMARK(BM_SettingsWithManyKeys)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace
