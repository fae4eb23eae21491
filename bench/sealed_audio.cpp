// Meeting audio is written record by record while a meeting runs and walked header by header before
// an upload: one hour of 16 kHz mono audio must write and scan quickly, and the memory either needs
// must not grow with the length (the writer keeps one 64 KiB buffer, the scan reads only headers).
// Damage does not make reading unbounded: an hour with a mebibyte of headers made to look like
// records in it (records of one byte, or headers of the records' own shape at every fourth byte,
// claiming up to the largest record) reads and repairs within a few times what the whole hour takes.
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

// The damage that stands after the hour's first minute: none; a mebibyte of headers that claim
// records of one byte (01 00 00 00 01 00 00 00 ...); a mebibyte of lengths that each grow by what
// the sealer adds, so that every four bytes a header has a record's own shape; eight bytes of the
// first kind.
enum class Damage : std::int64_t { None, OneByteRecords, OwnShape, EightBytes };

std::string look_alikes(Rig& rig, Damage damage) {
    std::string out;
    if (damage == Damage::OneByteRecords || damage == Damage::EightBytes)
        for (int k = 0; k < (damage == Damage::EightBytes ? 1 : 131'072); ++k)
            out += std::string_view("\x01\0\0\0\x01\0\0\0", 8);
    if (damage == Damage::OwnShape) {
        const auto probe = rig.sealer.seal(std::string(1000, 'x'), rig.label);
        const std::uint32_t added = probe ? static_cast<std::uint32_t>(probe->size() - 1000) : 29;
        for (std::uint32_t v = 1; out.size() < 1'048'576; v = v + added > sa::kMaxPlain ? 1 : v + added)
            for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
    }
    return out;
}

// One hour of a meeting's records in their places, with the damage after its first minute.
std::string meeting_hour(Rig& rig, Damage damage) {
    const auto places = sa::RecordPlaces::bound(rig.label, sa::stream_key(rig.path));
    std::string second(32'000, '\0');
    for (std::size_t i = 0; i < second.size(); ++i) second[i] = static_cast<char>(i * 31);
    std::string plain;
    for (int s = 0; s < 3600; ++s) plain += second;
    std::string bytes(sa::kMagic);
    const std::uint64_t records = sa::record_count(plain.size());
    for (std::uint64_t i = 0; i < records; ++i) {
        if (i == 30) bytes += look_alikes(rig, damage);
        bytes +=
            *sa::seal_records(rig.sealer, places, i, std::string_view(plain).substr(i * sa::kMaxPlain, sa::kMaxPlain));
    }
    return bytes;
}

void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
    auto file = sa::File::open(path, sa::File::Mode::CreateTruncate);
    (void)file->write_at(0, bytes);
}

// The seconds one call of `work` takes, with `prepare` done first, outside the timing.
template <class Prepare, class Work>
double seconds_of(benchmark::State& state, Prepare&& prepare, Work&& work) {
    state.PauseTiming();
    prepare();
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Reading an hour with each kind of damage in it (1, 2) as a WAV image, against reading it whole:
// the ratio is the cost of the damage.
void BM_ReadMeetingHour(benchmark::State& state) {
    Rig rig;
    const std::string whole = meeting_hour(rig, Damage::None),
                      damaged = meeting_hour(rig, static_cast<Damage>(state.range(0)));
    double damaged_s = 0, whole_s = 0;
    for (auto _ : state) {
        damaged_s += seconds_of(
            state, [&] { write_bytes(rig.path, damaged); },
            [&] {
                auto read = sa::read_wav(rig.path, rig.sealer, rig.label);
                if (!read || read->image.size() != 44 + 3600 * 32'000ull) state.SkipWithError("the hour did not read");
                // Silence where a record was lost behind the damage: none.
                state.counters["silence_bytes"] = read ? static_cast<double>(read->silence_bytes) : -1;
            });
        whole_s += seconds_of(
            state, [&] { write_bytes(rig.path, whole); },
            [&] { benchmark::DoNotOptimize(sa::read_wav(rig.path, rig.sealer, rig.label)); });
    }
    state.counters["read_ms"] = damaged_s * 1000 / static_cast<double>(state.iterations());
    state.counters["whole_ms"] = whole_s * 1000 / static_cast<double>(state.iterations());
    state.counters["vs_whole"] = whole_s > 0 ? damaged_s / whole_s : 0;
}

// Repairing the damaged hour (cut short of its end mark), for each kind of damage, against
// repairing it with eight bytes of damage in the same place: both write the hour again behind the
// damage and sync it, so the ratio is the cost of the look-alikes themselves. Reading the hour
// whole is timed beside them.
void BM_RepairMeetingHour(benchmark::State& state) {
    Rig rig;
    const std::string whole = meeting_hour(rig, Damage::None),
                      damaged = meeting_hour(rig, static_cast<Damage>(state.range(0))),
                      small = meeting_hour(rig, Damage::EightBytes);
    const auto tail = rig.dir.path() / "m.tail";
    const auto repair_of = [&](const std::string& bytes) {
        return [&] {
            write_bytes(rig.path, bytes);
            std::error_code ec;
            std::filesystem::remove(tail, ec);
        };
    };
    double repair_s = 0, small_s = 0, read_s = 0;
    for (auto _ : state) {
        repair_s += seconds_of(state, repair_of(damaged), [&] {
            auto kept = sa::repair(rig.path, tail, rig.sealer, rig.label);
            // The plain bytes the repair kept: the whole hour.
            state.counters["kept_bytes"] = kept ? static_cast<double>(*kept) : 0;
        });
        small_s += seconds_of(state, repair_of(small),
                              [&] { benchmark::DoNotOptimize(sa::repair(rig.path, tail, rig.sealer, rig.label)); });
        read_s += seconds_of(
            state, [&] { write_bytes(rig.path, whole); },
            [&] { benchmark::DoNotOptimize(sa::read_wav(rig.path, rig.sealer, rig.label)); });
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["repair_ms"] = repair_s * 1000 / n;
    state.counters["eight_bytes_ms"] = small_s * 1000 / n;
    state.counters["read_ms"] = read_s * 1000 / n;
    state.counters["vs_eight_bytes"] = small_s > 0 ? repair_s / small_s : 0;
    state.counters["vs_read"] = read_s > 0 ? repair_s / read_s : 0;
}

BENCHMARK(BM_WriteAudio)->Arg(1)->Arg(60)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ScanAudio)->Arg(1)->Arg(60)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadMeetingHour)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(velto::bench::rounds_of(3));
BENCHMARK(BM_RepairMeetingHour)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(velto::bench::rounds_of(3));

const velto::bench::GoalOn read_goal{"BM_ReadMeetingHour", "vs_whole", velto::bench::Goal::AtMost, 1.5,
                                     "reading an hour with a mebibyte of look-alike headers of either kind / reading "
                                     "it whole"};
const velto::bench::GoalOn repair_goal{"BM_RepairMeetingHour", "vs_eight_bytes", velto::bench::Goal::AtMost, 1.5,
                                       "repairing an hour with a mebibyte of look-alike headers of either kind / "
                                       "repairing it with eight damaged bytes there"};

}  // namespace
