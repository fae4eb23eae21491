// The import's work per listed file at the size a year's recorder reaches, without the audio: a
// recorder's listing answers read (framing, the file entries, the name checks), the pass planned
// against the ledger and the rows that already exist, and every planned file's rows changed as a
// copy pass changes them (a new row in copying, then keptOnPc) and written as the pass writes
// them, with the ledger keys after. At 1,000, 10,000 and 100,000 files, a tenth of them in the
// ledger and a third with rows; 3 alternate rounds. The processor time per file at 100,000 may be
// at most 1.3 times that at 1,000 (a pass that scans every row per file, or writes the rows per
// file, grows a hundredfold); the peak memory above the start, taken in a second pass of its own,
// is printed per size.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <filesystem>
#include <memory>
#include <set>

#include "app/state/app_state.h"
#include "app/velto_import/rows.h"
#include "bench/support/measure.h"
#include "bench/support/recorder_bench.h"
#include "core/recorder/wire.h"
#include "core/velto_import/decisions.h"
#include "core/velto_import/files.h"
#include "core/velto_import/keys.h"
#include "tests/support/fake_app.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace velto;
namespace vi = core::velto_import;
namespace rec = core::recorder;

constexpr const char* kUser = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
constexpr const char* kRecorder = "A1B2C3D4E5F6";
constexpr double kGoal = 1.3;
constexpr int kRounds = 3;

std::string name_of(std::size_t i) { return fmt::format("REC_2026{:06}{:06}.opus", i / 100000, i % 100000); }

// One size's inputs: the listing's notifications as the link gets them, and the state before.
struct Sized {
    std::size_t files = 0;
    std::vector<std::string> notifications;
    std::vector<vi::Row> rows;
    std::set<std::string> ledger;
};

Sized sized(std::size_t files) {
    Sized s;
    s.files = files;
    for (std::size_t i = 0; i < files; ++i)
        s.notifications.push_back(fmt::format("MCU&F&RECORD&{}&{}", name_of(i), 12 + i % 50));
    s.notifications.push_back(fmt::format("MCU&LIST&{}", files));
    for (std::size_t i = 0; i < files; ++i) {
        if (i % 10 == 0) s.ledger.insert(vi::take_key(kUser, kRecorder, "RECORD", name_of(i)));
        if (i % 3 != 1) continue;
        auto row = vi::Row::from_listing(kUser, kRecorder, {"RECORD", name_of(i), 12}, std::nullopt, {}, 1'000);
        row.order = i;
        row.state = i % 2 == 0 ? vi::RowState::Saved : vi::RowState::WaitsForVelto;
        s.rows.push_back(std::move(row));
    }
    return s;
}

// A fresh import folder holding the size's rows as an earlier run left them; false when it could
// not be written.
bool lay_out(const Sized& s, const std::filesystem::path& data) {
    std::filesystem::remove_all(data / vi::kImportsFolder);
    const auto folder = vi::import_folder(data, kUser);
    return !vi::Row::write_list(core::store::real_file_ops(), folder / vi::kRowsFile, s.rows);
}

// The pass's work over one size; false when something did not hold.
bool one_pass(const Sized& s, const app::state::AppState& state, test::FakeApp& app) {
    const auto folder = vi::import_folder(state.data_folder, kUser);

    // The listing.
    std::vector<rec::FileEntry> listing;
    for (const auto& text : s.notifications)
        for (const auto& m : rec::link::split_answers(text))
            if (auto entry = rec::wire::parse_file_entry(m))
                if (rec::wire::is_plain_entry_name(entry->dir) && rec::wire::is_plain_entry_name(entry->name))
                    listing.push_back(std::move(*entry));
    if (listing.size() != s.files) return false;

    // The plan.
    vi::Ledger ledger{folder / vi::kLedgerFile, s.ledger};
    const auto rows = app::velto_import::read_rows(state, kUser);
    benchmark::DoNotOptimize(vi::listing_counts(kUser, kRecorder, listing, ledger.keys, rows));
    const auto planned = vi::files_to_plan(kUser, kRecorder, listing, ledger.keys, rows);

    // The rows.
    app::velto_import::RowsStep step(app, state, kUser);
    step.ledger = &ledger;
    for (const auto& file : planned) {
        const auto id = app::velto_import::row_copying(app, state, kUser, kRecorder, file, std::nullopt);
        if (!app::velto_import::change_row(app, state, kUser, id, [](vi::Row& row, std::uint64_t now) {
                app::velto_import::set_row_state(row, vi::RowState::KeptOnPc, now);
            }))
            return false;
        step.ledger_keys.push_back(vi::take_key(kUser, kRecorder, file.dir, file.name));
    }
    return step.save();
}

void BM_ImportPassPerFile(benchmark::State& state) {
    test::TempDir dir("velto-bench-import-pass");
    test::FakeApp app;
    // One round shows the pass still runs: its two smaller sizes do (the largest took most of a minute).
    const std::vector<std::size_t> sizes =
        bench::one_round() ? std::vector<std::size_t>{1'000, 10'000} : std::vector<std::size_t>{1'000, 10'000, 100'000};
    std::vector<Sized> inputs;
    // A data folder per size: the rows the process holds for one person are that size's only (a
    // small pass does not pay for letting go of a large one's).
    std::vector<std::filesystem::path> data;
    std::vector<std::shared_ptr<app::state::AppState>> app_states;
    for (auto n : sizes) {
        inputs.push_back(sized(n));
        data.push_back(dir.path() / fmt::format("data-{}", n));
        app_states.push_back(app::state::make_app_state(core::service::Environment::Prod, data.back()));
    }
    std::vector<std::vector<double>> per_file(sizes.size()), peaks(sizes.size());
    bool failed = false;
    const int rounds = bench::rounds_of(kRounds);
    for (auto _ : state)
        for (int round = 0; round < rounds; ++round)
            for (std::size_t i = 0; i < sizes.size(); ++i) {
                // Timed without the memory sampler: its look at the allocator costs more the larger the
                // heap, and would count in the processor time of the whole process.
                failed = failed || !lay_out(inputs[i], data[i]);
                const double seconds =
                    bench::processor_time_of([&] { failed = failed || !one_pass(inputs[i], *app_states[i], app); });
                failed = failed || !lay_out(inputs[i], data[i]);
                const double peak =
                    bench::peak_above_start([&] { failed = failed || !one_pass(inputs[i], *app_states[i], app); });
                per_file[i].push_back(seconds * 1e6 / static_cast<double>(sizes[i]));
                peaks[i].push_back(peak / (1024.0 * 1024.0));
            }
    if (failed) return state.SkipWithError("a pass did not list, plan or write every file");
    std::vector<double> growth;
    for (int round = 0; round < rounds; ++round)
        growth.push_back(per_file.back()[static_cast<std::size_t>(round)] /
                         per_file.front()[static_cast<std::size_t>(round)]);
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        bench::describe(state, fmt::format("processor time per file at {} files, us", sizes[i]),
                        fmt::format("us_per_file_{}", sizes[i]), per_file[i]);
        bench::describe(state, fmt::format("peak memory above the start at {} files, MiB", sizes[i]),
                        fmt::format("peak_mib_{}", sizes[i]), peaks[i]);
    }
    bench::report(state, "processor time per file at 100,000 files / at 1,000", "per_file_growth", growth,
                  bench::Goal::AtMost, kGoal);
}
BENCHMARK(BM_ImportPassPerFile)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
