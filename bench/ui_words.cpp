// The catalogue is asked from every notification, pill message and menu: a lookup must stay a few
// tens of nanoseconds and allocate nothing, in the built-in table and in a loaded further table.
// The first text in a further language parses its table once; that first load is measured too.
#include <benchmark/benchmark.h>

#include "app/ui/native_strings.h"
#include "app/ui/texts_data.h"
#include "app/ui/ui_words.h"
#include "bench/support/allocation_count.h"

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

}  // namespace
