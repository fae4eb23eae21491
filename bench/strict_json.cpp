// Reading JSON objects of 1,000, 10,000 and 100,000 members with the strict reader: the time per
// member must stay flat as the object grows (a member's name is looked up by hashing, not by a scan
// of the members already read). Compare the "per_member_ns" counters of the three sizes.
#include <benchmark/benchmark.h>

#include <string>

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

// The strict DOM reader with repeated names refused (service answers, command arguments).
void BM_StrictObject(benchmark::State& state) {
    const std::string text = object_of(state.range(0));
    for (auto _ : state) {
        auto r = parse_strict(text);
        if (!r) state.SkipWithError("did not read");
        benchmark::DoNotOptimize(r);
    }
    per_member(state);
}
BENCHMARK(BM_StrictObject)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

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
BENCHMARK(BM_LocatedObjectToDom)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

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
