// Recovering a one-hour meeting that a crash cut off: the partial file (about 1,800 sealed records
// and a torn last one) is repaired in place and takes the finished file's name. The reference is
// copying that same file once, the least a tool that rewrote the recording would do. Recovery
// reads only record headers, checks that the records at the damage open, and cuts the torn bytes
// away, so it must stay within 3 times the copy ("vs_copy" below 3).
#include <benchmark/benchmark.h>

#include <chrono>

#include "app/meeting/recovery.h"
#include "bench/support/measure.h"
#include "core/meeting/pending_meeting.h"
#include "core/sealed_audio/sealed_audio.h"
#include "platform/linux/sealer.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace sa = velto::core::sealed_audio;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t kSeconds = 3600;

struct Rig {
    velto::test::TempDir dir{"velto-recovery-bench"};
    velto::platform::KeyFileSealer sealer{dir.path() / "key"};
    fs::path master = dir.path() / "master";
    fs::path folder = dir.path() / "meetings-pending" / "user-bench";
    std::shared_ptr<velto::app::state::AppState> state =
        velto::app::state::make_app_state(velto::core::service::Environment::Prod, dir.path());

    Rig() {
        fs::create_directories(folder);
        auto file = sa::File::open(master, sa::File::Mode::CreateTruncate);
        (void)file->write_at(0, sa::kMagic);
        sa::SealedAudioWriter writer(std::move(*file), sealer, sa::meeting_audio_tag("bench"));
        std::string second(32'000, '\0');
        for (std::size_t i = 0; i < second.size(); ++i) second[i] = static_cast<char>(i * 31);
        for (std::int64_t s = 0; s < kSeconds; ++s) (void)writer.write(second);
        (void)std::move(writer).finish();
        // No end mark, and half a record behind the last whole one.
        const auto length = fs::file_size(master);
        fs::resize_file(master, length - sa::kEndMark.size() + 20'000);
        velto::core::meeting::PendingMeeting record;
        record.client_recording_id = "m";
        record.owner_sub = "bench";
        (void)velto::core::meeting::write_record(record, folder);
    }
    void reset() {
        std::error_code ec;
        for (const auto* name : {"m.velto-audio", "m.tail", "m.partial.velto-audio"}) fs::remove(folder / name, ec);
    }
};

void BM_RecoverOneHourPartialVersusCopy(benchmark::State& state) {
    Rig rig;
    double ours = 0, copy = 0;
    for (auto _ : state) {
        state.PauseTiming();
        rig.reset();
        fs::copy_file(rig.master, rig.folder / "m.partial.velto-audio");
        state.ResumeTiming();
        const auto t0 = Clock::now();
        velto::app::meeting::recover_partial(*rig.state, rig.folder, rig.sealer);
        const auto t1 = Clock::now();
        state.PauseTiming();
        if (!fs::exists(rig.folder / "m.velto-audio")) state.SkipWithError("the partial was not recovered");
        fs::copy_file(rig.master, rig.dir.path() / "copy", fs::copy_options::overwrite_existing);
        const auto t2 = Clock::now();
        state.ResumeTiming();
        ours += std::chrono::duration<double>(t1 - t0).count();
        copy += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["recover_ms"] = ours * 1000 / static_cast<double>(state.iterations());
    state.counters["copy_ms"] = copy * 1000 / static_cast<double>(state.iterations());
    state.counters["vs_copy"] = copy > 0 ? ours / copy : 0;
}

BENCHMARK(BM_RecoverOneHourPartialVersusCopy)->Unit(benchmark::kMillisecond)->Iterations(5);

const velto::bench::GoalOn recovery_goal{"BM_RecoverOneHourPartialVersusCopy", "vs_copy", velto::bench::Goal::AtMost,
                                         3.0, "recovering an hour / copying its file (wall time)"};
}  // namespace
