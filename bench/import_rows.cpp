// The import's rows file at 5,000 rows: one side reads rows.json strictly, changes one row and
// writes the file back whole (temporary file, flush, rename) under the import file lock, as each
// save of the rows does (the import holds its changes in memory between saves); the reference parses the same text with
// plain nlohmann::json and dumps it again in memory. Processor time side by side, 5 alternate rounds, the ratio's min
// and median. The strict reader, the records and the disk write should cost at most a few plain parse-and-dump passes:
// measured 1.5 (min) and 2.0 (median) on a loaded 15-core machine.
#include <benchmark/benchmark.h>

#include <mutex>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "bench/support/measure.h"
#include "core/velto_import/files.h"
#include "tests/support/temp_dir.h"

namespace {

namespace vi = velto::core::velto_import;

constexpr int kRows = 5'000;
constexpr double kGoal = 4.0;  // read, change and write against parse and dump, at most
constexpr int kRounds = 5;

void BM_ChangeOneRowOf5000VersusParseAndDump(benchmark::State& state) {
    velto::test::TempDir dir("velto-bench-rows");
    auto& ops = velto::core::store::real_file_ops();
    const auto path = vi::import_folder(dir.path(), "bench-user") / std::string(vi::kRowsFile);
    std::vector<vi::Row> rows;
    for (int i = 0; i < kRows; ++i) {
        auto row = vi::Row::from_listing("bench-user", "AABBCCDDEEFF",
                                         vi::ListedFile{"REC", fmt::format("REC_20250314_{:06}.dat", i % 240000), 61},
                                         "workspace-1", {}, 1'000 + static_cast<std::uint64_t>(i));
        row.order = static_cast<std::uint64_t>(i);
        row.state = vi::RowState::Queued;
        rows.push_back(std::move(row));
    }
    if (vi::Row::write_list(ops, path, rows)) return state.SkipWithError("the rows file was not written");
    const std::string text = velto::test::read_text(path);

    bool failed = false;
    std::uint64_t tick = 0;
    for (auto _ : state)
        velto::bench::compare(
            state, "reading, changing one row of 5,000 and writing rows.json", "nlohmann parsing and dumping it",
            [&] {
                std::lock_guard lk(vi::file_lock());
                auto read = vi::read_rows(ops, path);
                if (!read || read->size() != static_cast<std::size_t>(kRows)) {
                    failed = true;
                    return;
                }
                auto& row = (*read)[static_cast<std::size_t>(tick++ % kRows)];
                row.attempts += 1;
                row.changed_ms += 1;
                failed = failed || vi::Row::write_list(ops, path, *read);
            },
            [&] {
                auto parsed = nlohmann::json::parse(text);
                benchmark::DoNotOptimize(parsed.dump());
            },
            kGoal, kRounds);
    if (failed) state.SkipWithError("a row change failed");
    state.counters["file_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ChangeOneRowOf5000VersusParseAndDump)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
