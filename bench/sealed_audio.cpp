// Meeting audio is written record by record while a meeting runs and walked header by header before
// an upload: one hour of 16 kHz mono audio must write and scan quickly, and the memory either needs
// must not grow with the length (the writer keeps one 64 KiB buffer, the scan reads only headers).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include "core/sealed_audio/sealed_audio.h"
#include "platform/linux/sealer.h"
#include "tests/support/temp_dir.h"

namespace {

namespace sa = velto::core::sealed_audio;

long peak_rss_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

struct Rig {
    velto::test::TempDir dir{"velto-audio-bench"};
    velto::platform::KeyFileSealer sealer{dir.path() / "key"};
    std::string label = sa::meeting_audio_tag("bench-person");
    std::filesystem::path path = dir.path() / "m.velto-audio";

    // Writes `seconds` of audio a second at a time, as a recording arrives.
    void write(std::int64_t seconds) {
        auto file = sa::File::open(path, sa::File::Mode::CreateTruncate);
        (void)file->write_at(0, sa::kMagic);
        sa::SealedAudioWriter writer(std::move(*file), sealer, label);
        std::string second(32'000, '\0');
        for (std::size_t i = 0; i < second.size(); ++i) second[i] = static_cast<char>(i * 31);
        for (std::int64_t s = 0; s < seconds; ++s) (void)writer.write(second);
        (void)std::move(writer).finish();
    }
};

// Minutes of audio as the argument: 1 and 60. The peak memory counter is the process's high-water
// mark after the run, so the 60-minute figure must stay where the 1-minute one is.
void BM_WriteAudio(benchmark::State& state) {
    Rig rig;
    for (auto _ : state) rig.write(state.range(0) * 60);
    state.SetBytesProcessed(state.iterations() * state.range(0) * 60 * 32'000);
    state.counters["peak_rss_MiB"] = static_cast<double>(peak_rss_kib()) / 1024.0;
}

void BM_ScanAudio(benchmark::State& state) {
    Rig rig;
    rig.write(state.range(0) * 60);
    for (auto _ : state) {
        auto s = sa::scan_path(rig.path);
        if (!s || !s->closed_cleanly()) state.SkipWithError("the file did not scan whole");
        benchmark::DoNotOptimize(s);
    }
    state.counters["peak_rss_MiB"] = static_cast<double>(peak_rss_kib()) / 1024.0;
}

BENCHMARK(BM_WriteAudio)->Arg(1)->Arg(60)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ScanAudio)->Arg(1)->Arg(60)->Unit(benchmark::kMillisecond);

}  // namespace
