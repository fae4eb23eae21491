// The key listing over the Linux key store: 500 sealed items (5 persons with 100 confirmed keys
// each); one pass lists the keys of every person, which reads every confirmed key, beside the
// reference, opening the same 500 sealed files alone (read and unseal, no listing, no names).
// Five timed passes each; the counters give min and median of both and the ratio of the medians.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <vector>

#include <fmt/format.h>

#include "core/recorder_keys/item_name.h"
#include "core/recorder_keys/key_store.h"
#include "platform/linux/credential_store.h"
#include "platform/linux/owner_key_store.h"
#include "platform/linux/sealer.h"
#include "tests/support/temp_dir.h"

namespace {

namespace rk = velto::core::recorder_keys;
namespace fs = std::filesystem;

double median_of(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void BM_ListKeysOf500ItemsVersusOpeningTheFiles(benchmark::State& state) {
    velto::test::TempDir dir("velto-bench-keys");
    velto::platform::KeyFileSealer sealer(dir / "sealer.key");
    const fs::path folder = dir / "recorder-keys";
    velto::platform::SealedFileKeyStore store(folder, sealer);
    std::vector<std::string> persons;
    for (int p = 0; p < 5; ++p) {
        persons.push_back(*rk::person_tag(fmt::format("person-{}", p)));
        for (int r = 0; r < 100; ++r) {
            const auto name = rk::item_name::confirmed(persons.back(), fmt::format("{:012X}", 0xA00000 + r));
            if (!store.put(*name, fmt::format("{:032x}", p * 1000 + r)))
                state.SkipWithError("the store was not filled");
        }
    }
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(folder)) files.push_back(e.path());

    std::vector<double> ours, reference;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        std::size_t keys = 0;
        for (const auto& person : persons) {
            const auto listing = rk::key_store::list_keys(store, person);
            for (const auto& e : listing.value()) keys += e.key.state == rk::owner_key::ItemKey::State::Key ? 1 : 0;
        }
        const auto t1 = std::chrono::steady_clock::now();
        std::size_t opened = 0;
        for (const auto& file : files) {
            const std::string sealed = velto::test::read_text(file);
            const std::string target = file.filename().string().substr(0, file.filename().string().size() - 7);
            opened += sealer.open(sealed, velto::platform::owner_key_label(target)).has_value() ? 1 : 0;
        }
        const auto t2 = std::chrono::steady_clock::now();
        if (keys != 500 || opened != 500) state.SkipWithError("not every key was read");
        ours.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        reference.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
    }
    state.counters["list_min_ms"] = *std::min_element(ours.begin(), ours.end());
    state.counters["list_median_ms"] = median_of(ours);
    state.counters["open_min_ms"] = *std::min_element(reference.begin(), reference.end());
    state.counters["open_median_ms"] = median_of(reference);
    state.counters["ratio"] = median_of(ours) / median_of(reference);
}
BENCHMARK(BM_ListKeysOf500ItemsVersusOpeningTheFiles)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
