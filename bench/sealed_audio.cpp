// Meeting audio is written record by record while a meeting runs and walked header by header before
// an upload: one hour of 16 kHz mono audio must write and scan quickly, and the memory either needs
// must not grow with the length (the writer keeps one 64 KiB buffer, the scan reads only headers).
// Damage does not make reading unbounded: an hour with a mebibyte of headers made to look like
// records in it reads and repairs within a few times what the whole hour takes.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>

#include "bench/support/measure.h"
#include "core/sealed_audio/repair.h"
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

// One hour of a meeting's records in their places; with `look_alikes`, a mebibyte of headers that
// claim records of one byte (01 00 00 00 01 00 00 00 ...) stands after its first minute.
std::string meeting_hour(Rig& rig, bool look_alikes) {
    const auto places = sa::RecordPlaces::bound(rig.label, sa::stream_key(rig.path));
    std::string second(32'000, '\0');
    for (std::size_t i = 0; i < second.size(); ++i) second[i] = static_cast<char>(i * 31);
    std::string plain;
    for (int s = 0; s < 3600; ++s) plain += second;
    std::string bytes(sa::kMagic);
    const std::uint64_t records = sa::record_count(plain.size());
    for (std::uint64_t i = 0; i < records; ++i) {
        if (look_alikes && i == 30)
            for (int k = 0; k < 131'072; ++k) bytes += std::string_view("\x01\0\0\0\x01\0\0\0", 8);
        bytes +=
            *sa::seal_records(rig.sealer, places, i, std::string_view(plain).substr(i * sa::kMaxPlain, sa::kMaxPlain));
    }
    return bytes;
}

void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
    auto file = sa::File::open(path, sa::File::Mode::CreateTruncate);
    (void)file->write_at(0, bytes);
}

// Reading an hour as a WAV image: whole (0), and with the look-alikes in it (1); the ratio of the
// two is the cost of the damage.
void BM_ReadMeetingHour(benchmark::State& state) {
    Rig rig;
    const std::string bytes = meeting_hour(rig, state.range(0) == 1);
    write_bytes(rig.path, bytes);
    for (auto _ : state) {
        auto read = sa::read_wav(rig.path, rig.sealer, rig.label);
        if (!read || read->image.size() != 44 + 3600 * 32'000ull) {
            state.SkipWithError("the hour did not read");
            break;
        }
        // Silence where a record was lost behind the damage: none.
        state.counters["silence_bytes"] = static_cast<double>(read->silence_bytes);
    }
}

// Repairing the damaged hour (cut short of its end mark) against reading it whole.
void BM_RepairMeetingHourVersusRead(benchmark::State& state) {
    Rig rig;
    const std::string whole = meeting_hour(rig, false), damaged = meeting_hour(rig, true);
    double repair_s = 0, read_s = 0;
    for (auto _ : state) {
        state.PauseTiming();
        write_bytes(rig.path, damaged);
        std::error_code ec;
        std::filesystem::remove(rig.dir.path() / "m.tail", ec);
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        auto kept = sa::repair(rig.path, rig.dir.path() / "m.tail", rig.sealer, rig.label);
        const auto t1 = std::chrono::steady_clock::now();
        state.PauseTiming();
        // The plain bytes the repair kept: the whole hour.
        state.counters["kept_bytes"] = kept ? static_cast<double>(*kept) : 0;
        write_bytes(rig.path, whole);
        const auto t2 = std::chrono::steady_clock::now();
        auto read = sa::read_wav(rig.path, rig.sealer, rig.label);
        const auto t3 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(read);
        state.ResumeTiming();
        repair_s += std::chrono::duration<double>(t1 - t0).count();
        read_s += std::chrono::duration<double>(t3 - t2).count();
    }
    state.counters["repair_ms"] = repair_s * 1000 / static_cast<double>(state.iterations());
    state.counters["read_ms"] = read_s * 1000 / static_cast<double>(state.iterations());
    state.counters["vs_read"] = read_s > 0 ? repair_s / read_s : 0;
}

BENCHMARK(BM_WriteAudio)->Arg(1)->Arg(60)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ScanAudio)->Arg(1)->Arg(60)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadMeetingHour)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RepairMeetingHourVersusRead)->Unit(benchmark::kMillisecond)->Iterations(3);

const velto::bench::GoalOn repair_goal{"BM_RepairMeetingHourVersusRead", "vs_read", velto::bench::Goal::AtMost, 4.0,
                                       "repairing an hour with a mebibyte of look-alike headers / reading it whole"};

}  // namespace
