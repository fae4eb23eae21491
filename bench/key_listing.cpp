// The key listing over the Linux key store: 500 sealed items (5 persons with 100 confirmed keys
// each). One side lists the keys of every person, which lists the folder 5 times and reads and
// unseals every confirmed key; the reference opens the same 500 sealed files alone (read and
// unseal, no listing, no names). Processor time side by side, 5 alternate rounds, the ratio's min
// and median. The listing's own work (the folder read once a person, the names, their grammar, the
// walk) should cost no more than the unsealing: measured 1.9 (min) and 2.1 (median).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <vector>

#include <fmt/format.h>

#include "bench/support/measure.h"
#include "core/recorder_keys/item_name.h"
#include "core/recorder_keys/key_store.h"
#include "platform/linux/owner_key_store.h"
#include "platform/linux/sealer.h"
#include "tests/support/temp_dir.h"

namespace {

namespace rk = velto::core::recorder_keys;
namespace fs = std::filesystem;

constexpr double kGoal = 2.5;  // the listing against opening the files alone, at most
constexpr int kRounds = 5;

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
                return state.SkipWithError("the store was not filled");
        }
    }
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(folder)) files.push_back(e.path());

    std::size_t keys = 0, opened = 0;
    for (auto _ : state)
        velto::bench::compare(
            state, "list_keys of 5 persons over 500 sealed items", "opening the 500 sealed files alone",
            [&] {
                keys = 0;
                for (const auto& person : persons) {
                    const auto listing = rk::key_store::list_keys(store, person);
                    if (!listing) continue;
                    for (const auto& e : *listing) keys += e.key.state == rk::owner_key::ItemKey::State::Key ? 1 : 0;
                }
            },
            [&] {
                opened = 0;
                for (const auto& file : files) {
                    const std::string sealed = velto::test::read_text(file);
                    const std::string name = file.filename().string();
                    const std::string target = name.substr(0, name.size() - 7);  // without ".sealed"
                    opened += sealer.open(sealed, velto::platform::owner_key_label(target)).has_value() ? 1 : 0;
                }
            },
            kGoal, kRounds);
    if (keys != 500 || opened != 500) state.SkipWithError("not every key was read");
}
BENCHMARK(BM_ListKeysOf500ItemsVersusOpeningTheFiles)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
