// The conversion runs on the audio thread for every device block: it must stay far below the
// block's own duration (10 ms here) and must not reallocate the timeline block by block.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>

#include "bench/support/measure.h"
#include "core/audio/capture_buffer.h"

namespace {

using velto::core::audio::CaptureBuffer;

void push_blocks(benchmark::State& state, std::uint32_t rate, std::uint16_t channels) {
    const std::size_t frames = rate / 100;  // 10 ms
    std::vector<float> block(frames * channels);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = std::sin(static_cast<float>(i) * 0.01f) * 0.5f;
    auto buf = velto::core::audio::buffer_for_device(rate, channels);
    std::int64_t regrowths = 0;
    for (auto _ : state) {
        const auto cap = buf.samples.capacity();
        velto::core::audio::push_samples(buf, block);
        regrowths += buf.samples.capacity() != cap ? 1 : 0;
        if (buf.samples.size() > 16000 * 600) {  // keep memory bounded: a 10-minute drain
            buf.drained += buf.samples.size();
            buf.samples.clear();
        }
        benchmark::DoNotOptimize(buf.samples.data());
    }
    // The first block makes room for a minute; after that at most one regrowth per minute of audio.
    state.counters["later_regrowths_per_minute"] =
        benchmark::Counter(static_cast<double>(std::max<std::int64_t>(regrowths - 1, 0)) * 6000.0 /
                           static_cast<double>(state.iterations()));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(frames));
}

void BM_PushStereo48k(benchmark::State& s) { push_blocks(s, 48000, 2); }
void BM_PushMono44k(benchmark::State& s) { push_blocks(s, 44100, 1); }
void BM_PushSixChannels48k(benchmark::State& s) { push_blocks(s, 48000, 6); }

BENCHMARK(BM_PushStereo48k);
BENCHMARK(BM_PushMono44k);
BENCHMARK(BM_PushSixChannels48k);

// A bound of real time, not a reference: the device hands over a block every 10 ms and the audio
// thread must be back for the next one, so a block converts in a tenth of its own duration at most.
// The timeline regrows at most once a minute.
const velto::bench::GoalOn stereo_time{"BM_PushStereo48k", "cpu_ns", velto::bench::Goal::AtMost, 1e6,
                                       "a 10 ms stereo block, ns (real time: a tenth of the block)"};
const velto::bench::GoalOn six_time{"BM_PushSixChannels48k", "cpu_ns", velto::bench::Goal::AtMost, 1e6,
                                    "a 10 ms six-channel block, ns (real time: a tenth of the block)"};
const velto::bench::GoalOn stereo_regrowths{"BM_PushStereo48k", "later_regrowths_per_minute",
                                            velto::bench::Goal::AtMost, 1, "timeline regrowths a minute"};
}  // namespace
