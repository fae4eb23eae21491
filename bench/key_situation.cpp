// The key situation over the Linux key store: 600 sealed items (3 persons, each with confirmed
// keys for 100 recorders and an accepted mark for each). One side asks the situation of 20
// recorders for each of the 3 persons (60 questions, each one listing of the store and the reads
// of that recorder's items); the reference is one listing of the same store. Processor time side
// by side, 5 alternate rounds, the ratio's min and median. A question should cost about one
// listing and a few reads, never a read of every key: the goal is at most two and a half listings a
// question. What the reads of one recorder's two items cost beside a listing of 600 names differs
// from machine to machine (measured 103 (min) and 109 (median) times one listing for the 60
// questions on one, 123 and 126 on another); a read of every key would cost many listings each.
#include <benchmark/benchmark.h>

#include <vector>

#include <fmt/format.h>

#include "bench/support/measure.h"
#include "core/recorder_keys/item_name.h"
#include "core/recorder_keys/key_situation.h"
#include "platform/linux/owner_key_store.h"
#include "platform/linux/sealer.h"
#include "tests/support/temp_dir.h"

namespace {

namespace rk = velto::core::recorder_keys;

constexpr int kPersons = 3;
constexpr int kAsked = 20;
constexpr double kGoal = 2.5 * kPersons * kAsked;  // 60 situations against one listing, at most
constexpr int kRounds = 5;

void BM_SituationOf20RecordersFor3PersonsVersusOneListing(benchmark::State& state) {
    velto::test::TempDir dir("velto-bench-situation");
    velto::platform::KeyFileSealer sealer(dir / "sealer.key");
    velto::platform::SealedFileKeyStore store(dir / "recorder-keys", sealer);
    std::vector<std::string> persons;
    for (int p = 0; p < kPersons; ++p) {
        persons.push_back(*rk::person_tag(fmt::format("person-{}", p)));
        for (int r = 0; r < 100; ++r) {
            const std::string id = fmt::format("{:012X}", 0xA00000 + r);
            const std::string key = fmt::format("{:032x}", p * 1000 + r + 1);
            const auto mark = rk::owner_key::refusal_mark(*rk::owner_key::from_hex(key));
            if (!store.put(*rk::item_name::confirmed(persons.back(), id), key) ||
                !store.put(*rk::item_name::accepted(persons.back(), id, mark), "1"))
                return state.SkipWithError("the store was not filled");
        }
    }

    std::size_t other_key = 0, listed = 0;
    for (auto _ : state)
        velto::bench::compare(
            state, "the key situation of 20 recorders for 3 persons over 600 sealed items", "one listing of the store",
            [&] {
                other_key = 0;
                for (const auto& person : persons)
                    for (int r = 0; r < kAsked; ++r)
                        other_key += rk::key_situation(store, person, fmt::format("{:012X}", 0xA00000 + r)).kind ==
                                             rk::KeySituation::Kind::OtherKey
                                         ? 1
                                         : 0;
            },
            [&] {
                const auto names = store.list();
                listed = names ? names->size() : 0;
            },
            kGoal, kRounds);
    if (other_key != kPersons * kAsked || listed != 600) state.SkipWithError("the situations were not read");
}
BENCHMARK(BM_SituationOf20RecordersFor3PersonsVersusOneListing)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
