// The history is rewritten and resealed whole for every kept dictation, and read whole at every
// sign-in: both must grow linearly with the number of items (the application keeps 100). Loading
// is measured side by side: one history of 100,000 items (and one of 30,000) against as many items
// in histories of 1,000, in processor time; the ratio must stay at most 1.2. Adding reports its
// time at 1,000, 10,000 and 100,000 items.
#include <benchmark/benchmark.h>

#include "bench/support/measure.h"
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
}

// Loading a history of n items, against loading n / 1,000 histories of 1,000 items.
void BM_LoadHistoryVersusSmallOnes(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    constexpr std::size_t kSmall = 1'000;
    Folder big(n), small(kSmall);
    bool whole = true;
    for (auto _ : state)
        velto::bench::compare(
            state, "loading a history of " + std::to_string(n) + " items",
            std::to_string(n / kSmall) + " histories of " + std::to_string(kSmall),
            [&] {
                auto h = history::History::load(big.folder, std::string("bench-person"), n, big.sealer);
                whole = whole && h.items().size() == n;
            },
            [&] {
                for (std::size_t i = 0; i < n / kSmall; ++i) {
                    auto h = history::History::load(small.folder, std::string("bench-person"), kSmall, small.sealer);
                    whole = whole && h.items().size() == kSmall;
                }
            },
            1.2, 5);
    if (!whole) state.SkipWithError("a history did not load whole");
}

BENCHMARK(BM_AddNthItem)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadHistoryVersusSmallOnes)->Arg(30'000)->Arg(100'000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
