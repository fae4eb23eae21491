// The catalogue is asked from every notification, pill message and menu, so a lookup must stay near
// what the standard library's hash map costs for the same keys and allocate nothing. A built-in
// table's lookup (German, French) is a binary search over the sorted keys; a loaded further table's
// (Japanese) finds the language's slot, passes its load-once check, hashes the key into the table and
// checks the text is not blank. Each is measured side by side, in processor time, with an
// std::unordered_map from the same keys to the same texts, filled beforehand, asked for the same
// keys in the same order (goals: at most 10 times the map for a built-in table, 40 times for a further
// one; measured medians 6.8 and 27.6 on a loaded 15-core machine, some 100 and 400 ns a lookup). The first text in a
// further language parses its table once; that first load is measured too.
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>

#include "app/ui/native_strings.h"
#include "app/ui/texts_data.h"
#include "app/ui/ui_words.h"
#include "bench/support/allocation_count.h"
#include "bench/support/measure.h"

namespace {

namespace ui = velto::app::ui;

void lookup(benchmark::State& state, const char* language) {
    const char* keys[] = {"tray.open", "meeting.micBlockedPaused", "voiceEdit.done", "signin.expiredEverywhere"};
    benchmark::DoNotOptimize(ui::ui_words::text(language, "tray.open"));  // loads a further table
    const auto before = velto::bench::allocations();
    std::size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(ui::ui_words::text(language, keys[i++ % 4]));
    state.counters["allocations_per_lookup"] =
        static_cast<double>(velto::bench::allocations() - before) / static_cast<double>(state.iterations());
}
BENCHMARK_CAPTURE(lookup, built_in_de, "de");
BENCHMARK_CAPTURE(lookup, built_in_fr, "fr");
BENCHMARK_CAPTURE(lookup, further_ja, "ja");

// A million lookups of the four keys, against the same million in a hash map of the same texts.
void lookups_versus_map(benchmark::State& state, const char* language, double at_most) {
    const char* keys[] = {"tray.open", "meeting.micBlockedPaused", "voiceEdit.done", "signin.expiredEverywhere"};
    std::unordered_map<std::string, std::string_view> map;
    for (const char* key : keys) map.emplace(key, ui::ui_words::text(language, key));
    const std::string owned[] = {keys[0], keys[1], keys[2], keys[3]};
    constexpr int kLookups = 1'000'000;
    for (auto _ : state)
        velto::bench::compare(
            state, std::string("a million lookups in ") + language, "the same in an unordered_map",
            [&] {
                for (int i = 0; i < kLookups; ++i) benchmark::DoNotOptimize(ui::ui_words::text(language, keys[i % 4]));
            },
            [&] {
                for (int i = 0; i < kLookups; ++i) benchmark::DoNotOptimize(map.find(owned[i % 4])->second);
            },
            at_most);
}
BENCHMARK_CAPTURE(lookups_versus_map, built_in_de, "de", 10.0)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(lookups_versus_map, further_ja, "ja", 40.0)->Iterations(1)->Unit(benchmark::kMillisecond);

// Parsing one further table, as the first lookup in its language does.
void first_load(benchmark::State& state) {
    const auto& tables = ui::texts_data::kWordsTables;
    std::size_t i = 0;
    for (auto _ : state) {
        auto table = ui::ui_words_more::parse_table(tables[i++ % ui::texts_data::kFurtherCount]);
        benchmark::DoNotOptimize(table);
    }
}
BENCHMARK(first_load)->Unit(benchmark::kMicrosecond);

void menu_strings_parse(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(ui::native_strings::parse(ui::texts_data::kMenuTables[0]));
}
BENCHMARK(menu_strings_parse)->Unit(benchmark::kMicrosecond);

const velto::bench::GoalOn de_allocations{"lookup/built_in_de", "allocations_per_lookup", velto::bench::Goal::AtMost, 0,
                                          "allocations a lookup"};
const velto::bench::GoalOn ja_allocations{"lookup/further_ja", "allocations_per_lookup", velto::bench::Goal::AtMost, 0,
                                          "allocations a lookup"};
}  // namespace
