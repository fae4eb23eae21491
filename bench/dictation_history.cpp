// The history is rewritten and resealed whole for every kept dictation, and read whole at every
// sign-in: both must grow linearly with the number of items. Measured at 1,000 and 10,000 items
// (the application keeps 100); the ratio of the two times shows whether the cost is linear.
#include <benchmark/benchmark.h>

#include "core/history/history.h"
#include "platform/linux/sealer.h"
#include "tests/support/temp_dir.h"

namespace {

namespace history = velto::core::history;

history::HistoryItem item(std::uint64_t i) {
    return {1'700'000'000'000 + i, "a dictated sentence of ordinary length, number " + std::to_string(i), 4200,
            std::string("notepad.exe"), std::uint64_t{310}};
}

// A sealed history of `n` items for one person, on disk.
struct Folder {
    explicit Folder(std::size_t n) {
        std::vector<history::HistoryItem> items;
        for (std::size_t i = n; i >= 1; --i) items.push_back(item(i));
        std::filesystem::create_directories(folder);
        sealed = *sealer.seal(history::items_json(items), std::string(history::kHistoryLabel) + "bench-person");
        reset();
    }
    void reset() const { velto::test::write_text(folder / "bench-person.bin", sealed); }
    velto::test::TempDir dir{"velto-history-bench"};
    velto::platform::KeyFileSealer sealer{dir.path() / "key"};
    std::filesystem::path folder = dir.path() / "dictations";
    std::string sealed;
};

// Adding an item to a history that holds n - 1 items before the add (n is also its limit).
void BM_AddNthItem(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    Folder f(n - 1);
    for (auto _ : state) {
        state.PauseTiming();
        f.reset();
        auto h = history::History::load(f.folder, std::string("bench-person"), n, f.sealer);
        state.ResumeTiming();
        benchmark::DoNotOptimize(h.add(item(n)));
        if (h.items().size() != n) state.SkipWithError("the add did not keep every item");
    }
    state.SetComplexityN(static_cast<std::int64_t>(n));
}

// Loading a history of n items.
void BM_LoadHistory(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    Folder f(n);
    for (auto _ : state) {
        auto h = history::History::load(f.folder, std::string("bench-person"), n, f.sealer);
        if (h.items().size() != n) state.SkipWithError("the history did not load whole");
        benchmark::DoNotOptimize(h.items().data());
    }
    state.SetComplexityN(static_cast<std::int64_t>(n));
}

BENCHMARK(BM_AddNthItem)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_LoadHistory)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

}  // namespace
