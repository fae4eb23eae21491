// Splitting a recording 2 bytes longer than the upload limit into its two parts (the limit is
// scaled down to 256 MiB here, so a run stays short; the work per byte is the same). The reference
// reads the same file as one WAV image and seals it again into one new file: the same opening and
// sealing of every byte, but with the whole recording held in memory. The split reads one record at
// a time and writes through 64 KiB buffers, so its peak memory grows by a few records, not by the
// recording ("split_peak_growth_mb" against "reference_peak_growth_mb"), and its time stays near the
// reference's ("vs_reseal", at most 1.5).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>

#include "bench/support/measure.h"
#include "core/meeting/pending_meeting.h"
#include "core/meeting/split.h"
#include "core/sealed_audio/sealed_audio.h"
#include "platform/linux/sealer.h"
#include "tests/support/temp_dir.h"

extern "C" const char* __asan_default_options() { return "quarantine_size_mb=1:detect_leaks=0"; }

namespace {

namespace fs = std::filesystem;
namespace sa = velto::core::sealed_audio;
namespace cm = velto::core::meeting;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kLimit = 256ull << 20;

double peak_mb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;
}

struct Rig {
    velto::test::TempDir dir{"velto-split-bench"};
    velto::platform::KeyFileSealer sealer{dir.path() / "key"};
    fs::path master = dir.path() / "master.velto-audio";
    fs::path folder = dir.path() / "user-bench";
    std::string label = sa::meeting_audio_tag("bench");

    Rig() {
        fs::create_directories(folder);
        auto file = sa::File::open(master, sa::File::Mode::CreateTruncate);
        (void)file->write_at(0, sa::kMagic);
        sa::SealedAudioWriter writer(std::move(*file), sealer, label);
        std::string piece(1 << 20, '\0');
        for (std::size_t i = 0; i < piece.size(); ++i) piece[i] = static_cast<char>(i * 31);
        for (std::uint64_t left = kLimit + 2; left > 0;) {
            const auto n = std::min<std::uint64_t>(left, piece.size());
            (void)writer.write(std::string_view(piece).substr(0, n));
            left -= n;
        }
        (void)std::move(writer).finish();
    }
    void reset() {
        for (const auto& e : fs::directory_iterator(folder)) fs::remove(e.path());
        fs::copy_file(master, folder / "m.velto-audio");
        cm::PendingMeeting record;
        record.title = "Bench";
        record.client_recording_id = "m";
        record.owner_sub = "bench";
        (void)cm::write_record(record, folder);
    }
};

void BM_SplitTwoBytesOverTheLimitVersusResealingWhole(benchmark::State& state) {
    Rig rig;
    double split_s = 0, reseal_s = 0, split_growth = 0, reseal_growth = 0;
    for (auto _ : state) {
        state.PauseTiming();
        rig.reset();
        state.ResumeTiming();
        const double before_split = peak_mb();
        const auto t0 = Clock::now();
        cm::split_recording(rig.folder, kLimit, false, rig.sealer,
                            [](const fs::path& f, std::string_view id) { cm::remove_recording_files(f, id); });
        const auto t1 = Clock::now();
        split_growth = std::max(split_growth, peak_mb() - before_split);
        state.PauseTiming();
        if (!fs::exists(rig.folder / "m-part2.velto-audio")) state.SkipWithError("the recording was not split");
        const double before_reseal = peak_mb();
        const auto t2 = Clock::now();
        {
            auto whole = sa::read_wav(rig.master, rig.sealer, rig.label);
            auto out = sa::File::open(rig.dir.path() / "resealed", sa::File::Mode::CreateTruncate);
            if (!whole || !out)
                state.SkipWithError("the reference did not run");
            else
                (void)sa::write_file(std::move(*out), rig.sealer, rig.label, std::string_view(whole->image).substr(44));
        }
        const auto t3 = Clock::now();
        reseal_growth = std::max(reseal_growth, peak_mb() - before_reseal);
        state.ResumeTiming();
        split_s += std::chrono::duration<double>(t1 - t0).count();
        reseal_s += std::chrono::duration<double>(t3 - t2).count();
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["split_ms"] = split_s * 1000 / n;
    state.counters["reseal_ms"] = reseal_s * 1000 / n;
    state.counters["vs_reseal"] = reseal_s > 0 ? split_s / reseal_s : 0;
    state.counters["split_peak_growth_mb"] = split_growth;
    state.counters["reference_peak_growth_mb"] = reseal_growth;
}

// The split runs first: the reference's peak would hide the split's own.
BENCHMARK(BM_SplitTwoBytesOverTheLimitVersusResealingWhole)->Unit(benchmark::kMillisecond)->Iterations(2);

const velto::bench::GoalOn split_goal{"BM_SplitTwoBytesOverTheLimitVersusResealingWhole", "vs_reseal",
                                      velto::bench::Goal::AtMost, 1.5, "split / resealing whole (wall time)"};
}  // namespace
