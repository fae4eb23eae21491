// The meeting writer drains every running meeting about every 2 s for the whole meeting: the echo
// canceller, the mix, the level, the conversion, sealing and the write must stay far faster than
// real time on one core (goal: 40 times, in processor time of the whole process, every thread the
// writer uses counted), and memory must stay flat over an hour. One iteration is one 2 s drain of a
// microphone and a system sound that never fall silent; an hour is 1,800 of them, reported per
// 10 minutes (min and median of the six).
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "bench/support/measure.h"
#include "platform/linux/sealer.h"
#include "speech/meeting/writer.h"

namespace {

namespace meeting = velto::speech::meeting;
constexpr std::size_t kDrain = 32'000;  // 2 s at 16 kHz

std::vector<float> talker(unsigned seed, double hz) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(0.0f, 0.05f);
    std::vector<float> x(kDrain);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = 0.3f * static_cast<float>(std::sin(2 * M_PI * hz * static_cast<double>(i) / 16000.0)) + noise(rng);
    return x;
}

// Resident memory of the process in KiB (Linux).
double resident_kib() {
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word)
        if (word == "VmRSS:") {
            double kib = 0;
            status >> kib;
            return kib;
        }
    return 0;
}

void push(const meeting::MeetingWriter::Buffer& b, const std::vector<float>& x) {
    std::lock_guard lk(b->mu);
    b->buffer.samples.insert(b->buffer.samples.end(), x.begin(), x.end());
}

void BM_AnHourOfTwoSourcesInTwoSecondDrains(benchmark::State& state) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("velto-bench-writer-" + std::to_string(std::random_device{}()));
    velto::platform::KeyFileSealer sealer(dir / "sealer.key");
    velto::core::base::ManualClock clock;
    auto meeting_clock = std::make_shared<meeting::PausableMeetingClock>(clock.steady_now());
    auto mic = std::make_shared<velto::core::audio::SharedCaptureBuffer>();
    auto sound = std::make_shared<velto::core::audio::SharedCaptureBuffer>();
    auto writer = meeting::MeetingWriter::open(dir / "user-ann", "windows-1", "ann", mic, sound, meeting_clock,
                                               {&sealer, {}, &clock});
    const auto voice = talker(1, 180.0), played = talker(2, 440.0);
    std::size_t held_max = 0;
    double resident_after_a_minute = 0;
    std::size_t drains = 0;
    constexpr std::size_t kDrainsPerPart = 300;  // 10 minutes
    std::vector<double> times_real_time;
    double part_start = velto::bench::processor_seconds();
    for (auto _ : state) {
        push(mic, voice);
        push(sound, played);
        clock.advance(std::chrono::seconds(2));
        benchmark::DoNotOptimize(writer->periodic_drain());
        held_max = std::max(held_max, writer->held_bytes());
        if (++drains == 30) resident_after_a_minute = resident_kib();
        if (drains % kDrainsPerPart == 0) {
            const double now = velto::bench::processor_seconds();
            times_real_time.push_back(2.0 * kDrainsPerPart / (now - part_start));
            part_start = now;
        }
    }
    state.counters["held_bytes_max"] = static_cast<double>(held_max);
    // Memory after the first minute against the end of the hour: flat when the writer keeps nothing.
    state.counters["resident_kib_growth_after_a_minute"] = resident_kib() - resident_after_a_minute;
    state.counters["plain_mib"] = static_cast<double>(writer->plain_on_disk()) / (1024.0 * 1024.0);
    writer.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    velto::bench::report(state, "meeting writer, times real time on one core (processor time)", "x_real_time",
                         times_real_time, velto::bench::Goal::AtLeast, 40.0);
}

BENCHMARK(BM_AnHourOfTwoSourcesInTwoSecondDrains)
    ->Iterations(velto::bench::rounds_of(1800, 300))  // an hour; one part of ten minutes in one round
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();

}  // namespace
