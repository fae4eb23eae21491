// The echo canceller runs on every meeting drain for the whole meeting: it must stay far faster than
// real time on one core (goal: 300 times, in processor time) and allocate nothing per block. Input
// is 16 kHz mono handed over in 10 ms blocks (and in 2 s drains, as the meeting writer does), with a
// far talker that never pauses, so every block adapts: the worst case. Each benchmark runs 7 rounds
// of 10 s of audio and reports the times real time of each round (min and median).
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "bench/support/allocation_count.h"
#include "bench/support/measure.h"
#include "core/audio/echo.h"

namespace {

using velto::core::audio::EchoCanceller;

constexpr std::size_t kRate = 16'000;

// Noise through a resonance whose pitch wanders, under a syllable-rate envelope that never falls
// silent: speech-like enough to keep the filter adapting on every block.
std::vector<float> talker(unsigned seed, std::size_t n, double base_hz) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    std::vector<float> x(n);
    double y1 = 0, y2 = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double f = base_hz * (1.0 + 0.3 * std::sin(2 * M_PI * 0.7 * t));
        const double r = 0.995, w = 2 * M_PI * f / kRate;
        const double y = noise(rng) + 2 * r * std::cos(w) * y1 - r * r * y2;
        y2 = y1;
        y1 = y;
        const double envelope = 0.35 + 0.65 * std::pow(std::sin(M_PI * 4.0 * t), 2);
        x[i] = static_cast<float>(0.01 * y * envelope);
    }
    return x;
}

struct Scene {
    std::vector<float> far, mic;
};

const Scene& scene() {
    static const Scene s = [] {
        const std::size_t n = 30 * kRate;
        Scene sc{talker(1, n + kRate, 400.0), talker(2, n, 900.0)};
        // Near talker only in the second half: double talk there.
        for (std::size_t i = 0; i < n / 2; ++i) sc.mic[i] = 0.0f;
        const std::pair<std::size_t, float> taps[] = {{900, 0.5f},   {923, -0.25f}, {971, 0.18f},
                                                      {1060, -0.1f}, {1190, 0.07f}, {1420, 0.04f}};
        for (std::size_t t = 0; t < n; ++t)
            for (auto [m, g] : taps)
                if (t >= m) sc.mic[t] += g * sc.far[t - m];
        return sc;
    }();
    return s;
}

constexpr double kGoal = 300.0;  // times real time on one core
constexpr int kRounds = 7;
constexpr std::size_t kRoundSeconds = 10;

void run_blocks(benchmark::State& state, std::size_t block) {
    const Scene& s = scene();
    const std::size_t n = s.mic.size();
    EchoCanceller ec;
    std::vector<float> out(block);
    // Warm up past the first delay estimates and the filter's first growth.
    std::size_t pos = 0;
    auto step = [&] {
        if (pos + block > n) pos = 8 * kRate;  // loop over the second part
        ec.process(std::span(s.mic).subspan(pos, block), std::span(s.far).subspan(pos, block + ec.far_lookahead()),
                   out);
        benchmark::DoNotOptimize(out.data());
        pos += block;
    };
    while (pos + block <= 8 * kRate) step();
    std::uint64_t allocations = 0;
    std::int64_t calls = 0;
    std::vector<double> times_real_time;
    for (auto _ : state) {
        for (int r = 0; r < kRounds; ++r) {
            const std::size_t steps = kRoundSeconds * kRate / block;
            const auto before = velto::bench::allocations();
            const double seconds = velto::bench::processor_time_of([&] {
                for (std::size_t i = 0; i < steps; ++i) step();
            });
            allocations += velto::bench::allocations() - before;
            calls += static_cast<std::int64_t>(steps);
            times_real_time.push_back(static_cast<double>(steps * block) / kRate / seconds);
        }
    }
    state.counters["allocations_per_call"] =
        static_cast<double>(allocations) / static_cast<double>(std::max<std::int64_t>(calls, 1));
    state.SetItemsProcessed(calls * static_cast<std::int64_t>(block));
    velto::bench::report(state, "echo canceller, times real time on one core (processor time)", "x_real_time",
                         times_real_time, velto::bench::Goal::AtLeast, kGoal);
    if (allocations != 0) state.SkipWithError("the canceller allocated while processing");
}

void BM_EchoCanceller10msBlocks(benchmark::State& s) { run_blocks(s, kRate / 100); }
void BM_EchoCanceller2sDrains(benchmark::State& s) { run_blocks(s, 2 * kRate); }

BENCHMARK(BM_EchoCanceller10msBlocks)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EchoCanceller2sDrains)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
