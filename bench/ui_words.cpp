// The catalogue is asked from every notification, pill message and menu, so a lookup must stay far
// below a microsecond and allocate nothing. A built-in table's lookup (German, French) is a binary
// search over the sorted keys: a few tens of nanoseconds (goal: at most 100). A loaded further
// table's (Japanese) finds the language's slot, passes its load-once check, hashes the key into the
// table and checks the text is not blank: more work, about 110 to 200 ns (goal: at most 400). The
// first text in a further language parses its table once; that first load is measured too.
#include <benchmark/benchmark.h>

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

const velto::bench::GoalOn de_time{"lookup/built_in_de", "cpu_ns", velto::bench::Goal::AtMost, 100,
                                   "a built-in table's lookup, ns"};
const velto::bench::GoalOn fr_time{"lookup/built_in_fr", "cpu_ns", velto::bench::Goal::AtMost, 100,
                                   "a built-in table's lookup, ns"};
const velto::bench::GoalOn ja_time{"lookup/further_ja", "cpu_ns", velto::bench::Goal::AtMost, 400,
                                   "a further table's lookup, ns"};
const velto::bench::GoalOn de_allocations{"lookup/built_in_de", "allocations_per_lookup", velto::bench::Goal::AtMost, 0,
                                          "allocations a lookup"};
const velto::bench::GoalOn ja_allocations{"lookup/further_ja", "allocations_per_lookup", velto::bench::Goal::AtMost, 0,
                                          "allocations a lookup"};
}  // namespace
