// The key situation over the Linux key store: 600 sealed items (3 persons, each with confirmed
// keys for 100 recorders and an accepted mark for each); one pass asks the situation of 20
// recorders for each of the 3 persons, beside the reference, one listing of the same store.
// Five timed passes each; the counters give min and median of both and the ratio of the medians.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <vector>

#include <fmt/format.h>

#include "core/recorder_keys/item_name.h"
#include "core/recorder_keys/key_situation.h"
#include "platform/linux/owner_key_store.h"
#include "platform/linux/sealer.h"
#include "tests/support/temp_dir.h"

namespace {

namespace rk = velto::core::recorder_keys;

double median_of(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void BM_SituationOf20RecordersFor3PersonsVersusOneListing(benchmark::State& state) {
    velto::test::TempDir dir("velto-bench-situation");
    velto::platform::KeyFileSealer sealer(dir / "sealer.key");
    velto::platform::SealedFileKeyStore store(dir / "recorder-keys", sealer);
    std::vector<std::string> persons;
    for (int p = 0; p < 3; ++p) {
        persons.push_back(*rk::person_tag(fmt::format("person-{}", p)));
        for (int r = 0; r < 100; ++r) {
            const std::string id = fmt::format("{:012X}", 0xA00000 + r);
            const std::string key = fmt::format("{:032x}", p * 1000 + r + 1);
            const auto mark = rk::owner_key::refusal_mark(*rk::owner_key::from_hex(key));
            if (!store.put(*rk::item_name::confirmed(persons.back(), id), key) ||
                !store.put(*rk::item_name::accepted(persons.back(), id, mark), "1"))
                state.SkipWithError("the store was not filled");
        }
    }

    std::vector<double> ours, reference;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        std::size_t other_key = 0;
        for (const auto& person : persons)
            for (int r = 0; r < 20; ++r)
                other_key += rk::key_situation(store, person, fmt::format("{:012X}", 0xA00000 + r)).kind ==
                                     rk::KeySituation::Kind::OtherKey
                                 ? 1
                                 : 0;
        const auto t1 = std::chrono::steady_clock::now();
        const auto names = store.list();
        const auto t2 = std::chrono::steady_clock::now();
        if (other_key != 60 || !names || names->size() != 600) state.SkipWithError("the situations were not read");
        ours.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        reference.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
    }
    state.counters["situation_min_ms"] = *std::min_element(ours.begin(), ours.end());
    state.counters["situation_median_ms"] = median_of(ours);
    state.counters["listing_min_ms"] = *std::min_element(reference.begin(), reference.end());
    state.counters["listing_median_ms"] = median_of(reference);
    state.counters["ratio"] = median_of(ours) / median_of(reference);
}
BENCHMARK(BM_SituationOf20RecordersFor3PersonsVersusOneListing)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
