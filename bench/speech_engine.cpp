// A 10 s take through our speech engine (queue, thread, trimming, stretches, the noise check and
// decoding) against the same library calls made directly on the same take with the same
// parameters and the same library set-up: the same context settings, and a language state warmed
// up the way the engine warms its own (whisper.cpp keeps the warm-up's audio context in the state,
// so the language reading encodes that much). Calls run in blocks of one kind, because switching
// between the two sets of states makes the first call after each switch slower at random. The
// engine may add at most 5% over the direct calls; "overhead_pct" says how much it added here.
#include <benchmark/benchmark.h>
#include <whisper.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

#include "bench/support/fixed_model.h"
#include "core/audio/speech_stretches.h"
#include "core/base/encoding.h"
#include "core/base/log.h"
#include "speech/engine/engine_thread.h"
#include "speech/engine/transcription_call.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tiny_whisper_model.h"

namespace {

using namespace velto;
using Clock = std::chrono::steady_clock;

constexpr int kThreads = 2;  // what the engine picks with four processors

// Five bursts of 1.5 s with 0.6 s pauses, loud from the first sample to the last, so that
// trimming keeps the whole take and each burst is one stretch.
std::vector<float> ten_second_take() {
    std::vector<float> s;
    for (int burst = 0; burst < 5; ++burst) {
        for (int i = 0; i < 24'000; ++i)
            s.push_back(0.3f * std::sin(static_cast<float>(i) * (0.05f + 0.01f * static_cast<float>(burst))));
        if (burst < 4) s.insert(s.end(), 9'600, 0.0f);
    }
    s.resize(160'000, 0.0f);
    for (std::size_t i = s.size() - 320; i < s.size(); ++i) s[i] = 0.3f;
    return s;
}

class QuietSink final : public core::base::LogSink {
public:
    void write(const core::base::LogRecord&) override {}
};

// The engine's transcription parameters: the greedy defaults with its settings, in English.
whisper_full_params engine_params(int audio_ctx) {
    whisper_full_params p = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
    p.greedy.best_of = 1;
    p.n_threads = kThreads;
    p.no_context = true;
    p.print_special = p.print_progress = p.print_realtime = p.print_timestamps = false;
    p.suppress_nst = true;
    p.language = "en";
    p.audio_ctx = audio_ctx;
    p.temperature_inc = 0.0f;
    return p;
}

// What the engine asks of the library for a request in a given language, made directly: the
// noise check reads the language of each stretch of the trimmed take until one is not noise, then
// the whole trimmed take is decoded unless every stretch read was noise.
double direct_ms(whisper_context* ctx, whisper_state* language_state, whisper_state* state,
                 const std::vector<float>& take) {
    const auto t0 = Clock::now();
    const auto trimmed = core::audio::trim_silence(take);
    bool all_noise = true;
    std::vector<float> probs(static_cast<std::size_t>(whisper_lang_max_id()) + 1);
    for (const auto& s : core::audio::speech_stretches(trimmed, 8)) {
        whisper_pcm_to_mel_with_state(ctx, language_state, trimmed.data() + s.start, static_cast<int>(s.size()),
                                      kThreads);
        whisper_lang_auto_detect_with_state(ctx, language_state, 0, kThreads, probs.data());
        std::vector<speech::engine::LanguageProbability> read;
        for (int id = 0; id <= whisper_lang_max_id(); ++id)
            if (const char* code = whisper_lang_str(id)) read.push_back({code, probs[static_cast<std::size_t>(id)]});
        if (speech::engine::language_spread(read) <= 2.0f) {
            all_noise = false;
            break;
        }
    }
    if (!all_noise) {
        const whisper_full_params p = engine_params(speech::engine::audio_context_for(trimmed.size()));
        whisper_full_with_state(ctx, state, p, trimmed.data(), static_cast<int>(trimmed.size()));
        for (int i = 0; i < whisper_full_n_segments_from_state(state); ++i) {
            for (int t = 0; t < whisper_full_n_tokens_from_state(state, i); ++t)
                benchmark::DoNotOptimize(whisper_full_get_token_data_from_state(state, i, t).plog);
            benchmark::DoNotOptimize(whisper_full_get_segment_text_from_state(state, i));
            benchmark::DoNotOptimize(whisper_full_get_segment_no_speech_prob_from_state(state, i));
        }
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// The library set-up the engine makes in loading: processor only, flash attention and token-level
// time alignment off, then the warm-up on the language state (0.5 s of silence, audio context 256,
// one token).
whisper_context* direct_context(std::string& bytes) {
    whisper_context_params cp = whisper_context_default_params();
    cp.use_gpu = false;
    cp.flash_attn = false;
    cp.dtw_token_timestamps = false;
    return whisper_init_from_buffer_with_params_no_state(bytes.data(), bytes.size(), cp);
}

void warm_up(whisper_context* ctx, whisper_state* language_state) {
    const std::vector<float> silence(8'000, 0.0f);
    whisper_full_params p = engine_params(256);
    p.max_tokens = 1;
    whisper_full_with_state(ctx, language_state, p, silence.data(), static_cast<int>(silence.size()));
}

void BM_TenSecondTakeEngineVersusDirect(benchmark::State& state) {
    auto previous = core::base::install_log_sink(std::make_shared<QuietSink>());
    test::TempDir dir("velto-bench");
    const std::string model = test::tiny_whisper_model();
    { std::ofstream(dir / "model.bin", std::ios::binary) << model; }
    const auto take = ten_second_take();

    auto engine =
        speech::engine::start(std::make_shared<bench::OneModel>(
                                  core::update::ModelCandidate{dir / "model.bin", core::base::sha256_hex(model), 1}),
                              std::make_shared<bench::FixedProbe>(),
                              speech::engine::EngineOptions{speech::engine::whisper_library({.temperature_inc = 0.0f}),
                                                            &core::base::system_clock(), std::nullopt, 2 * kThreads});
    if (!engine->transcribe({take, {}, "en"}).get()) state.SkipWithError("the engine did not transcribe");

    std::string bytes = model;
    whisper_context* ctx = direct_context(bytes);
    whisper_state* decode_state = whisper_init_state(ctx);
    whisper_state* language_state = whisper_init_state(ctx);
    warm_up(ctx, language_state);

    constexpr int kBlock = 5;
    double direct_total = 0, engine_total = 0;
    bool engine_first = false;
    for (auto _ : state) {
        // Each block begins with one call that is not counted: the one right after the switch.
        const auto run_engine = [&] {
            benchmark::DoNotOptimize(engine->transcribe({take, {}, "en"}).get());
            for (int i = 0; i < kBlock; ++i) {
                const auto t0 = Clock::now();
                auto r = engine->transcribe({take, {}, "en"}).get();
                benchmark::DoNotOptimize(r);
                engine_total += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            }
        };
        const auto run_direct = [&] {
            direct_ms(ctx, language_state, decode_state, take);
            for (int i = 0; i < kBlock; ++i) direct_total += direct_ms(ctx, language_state, decode_state, take);
        };
        if (engine_first) run_engine();
        run_direct();
        if (!engine_first) run_engine();
        engine_first = !engine_first;
    }
    const double n = static_cast<double>(state.iterations()) * kBlock;
    state.counters["direct_ms"] = direct_total / n;
    state.counters["engine_ms"] = engine_total / n;
    state.counters["overhead_pct"] = 100.0 * (engine_total - direct_total) / direct_total;

    whisper_free_state(decode_state);
    whisper_free_state(language_state);
    whisper_free(ctx);
    core::base::install_log_sink(previous);
}
BENCHMARK(BM_TenSecondTakeEngineVersusDirect)->Iterations(4)->Unit(benchmark::kMillisecond);

// Quitting with four 30 s takes queued: how long dropping the last handle takes (the running take
// is stopped inside the library, the queued ones answer at once). "drop_ms" is that time.
void BM_DropTheEngineWithFourQueuedTakes(benchmark::State& state) {
    auto previous = core::base::install_log_sink(std::make_shared<QuietSink>());
    test::TempDir dir("velto-bench");
    const std::string model = test::tiny_whisper_model();
    { std::ofstream(dir / "model.bin", std::ios::binary) << model; }
    std::vector<float> take;
    for (int i = 0; i < 30 * 16'000; ++i) take.push_back(0.3f * std::sin(static_cast<float>(i) * 0.05f));
    const auto source = std::make_shared<bench::OneModel>(
        core::update::ModelCandidate{dir / "model.bin", core::base::sha256_hex(model), 1});

    double drop_total = 0;
    for (auto _ : state) {
        auto engine = speech::engine::start(
            source, std::make_shared<bench::FixedProbe>(),
            speech::engine::EngineOptions{speech::engine::whisper_library({.temperature_inc = 0.0f}),
                                          &core::base::system_clock(), std::nullopt, 2 * kThreads});
        // The model is loaded before the takes come, as it is after the first take of a day.
        if (!engine->transcribe({std::vector<float>(16'000, 0.3f), {}, "en"}).get())
            state.SkipWithError("the engine did not transcribe");
        std::vector<speech::engine::PendingTranscription> pending;
        for (int i = 0; i < 4; ++i) pending.push_back(engine->transcribe({take, {}, "en"}));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the first take is being decoded
        const auto t0 = Clock::now();
        engine.reset();
        drop_total += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        for (auto& p : pending) benchmark::DoNotOptimize(p.get());
    }
    state.counters["drop_ms"] = drop_total / static_cast<double>(state.iterations());
    core::base::install_log_sink(previous);
}
BENCHMARK(BM_DropTheEngineWithFourQueuedTakes)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
