// The speech engine against whisper.cpp's own command-line tool, and against the same library
// calls made directly; and what the language reading the engine adds to each take costs.
//
// A 10 s take through our speech engine (queue, thread, trimming, stretches, the noise check and
// decoding) against the same library calls made directly on the same take with the same
// parameters and the same library set-up: the same context settings, and a language state warmed
// up the way the engine warms its own (whisper.cpp keeps the warm-up's audio context in the state,
// so the language reading encodes that much). Calls run in blocks of one kind, because switching
// between the two sets of states makes the first call after each switch slower at random. The
// engine may add at most 5% over the direct calls; "overhead_pct" says how much it added here.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <whisper.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "bench/support/fixed_model.h"
#include "core/audio/speech_stretches.h"
#include "core/base/encoding.h"
#include "core/base/log.h"
#include "platform/wav.h"
#include "speech/engine/engine_thread.h"
#include "speech/engine/transcription_call.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tiny_whisper_model.h"

extern char** environ;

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

// What a whole process spent: processor time (user and system) and wall time in milliseconds,
// and its peak resident memory in MiB.
struct ProcessCost {
    double cpu_ms = 0;
    double wall_ms = 0;
    double peak_mib = 0;
};

double cpu_ms(const rusage& u) {
    const auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + t.tv_usec / 1e3; };
    return ms(u.ru_utime) + ms(u.ru_stime);
}

double own_cpu_ms() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return cpu_ms(u);
}

// whisper.cpp's own command-line tool on `takes` copies of the WAV, with the engine's model,
// threads and decoding settings: greedy with best-of 1, no temperature fallback, no context from
// earlier text, non-speech tokens suppressed, flash attention off, the engine's audio context.
std::optional<ProcessCost> run_whisper_cli(const std::string& cli, const std::filesystem::path& model,
                                           const std::filesystem::path& wav, int takes, int audio_ctx) {
    std::vector<std::string> args{cli,    "-m",  model.string(), "-t",  std::to_string(kThreads),
                                  "-l",   "en",  "-bs",          "1",   "-bo",
                                  "1",    "-nf", "-mc",          "0",   "-sns",
                                  "-nfa", "-ng", "-np",          "-ac", std::to_string(audio_ctx)};
    for (int i = 0; i < takes; ++i) args.insert(args.end(), {"-f", wav.string()});
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    const auto t0 = Clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, cli.c_str(), &quiet, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&quiet);
    if (spawned != 0) return std::nullopt;
    int status = 0;
    rusage u{};
    if (wait4(pid, &status, 0, &u) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return ProcessCost{cpu_ms(u), std::chrono::duration<double, std::milli>(Clock::now() - t0).count(),
                       static_cast<double>(u.ru_maxrss) / 1024.0};
}

long rss_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

std::shared_ptr<speech::engine::LocalSpeech> start_engine(const std::filesystem::path& model_path,
                                                          const std::string& model) {
    return speech::engine::start(
        std::make_shared<bench::OneModel>(core::update::ModelCandidate{model_path, core::base::sha256_hex(model), 1}),
        std::make_shared<bench::FixedProbe>(),
        speech::engine::EngineOptions{speech::engine::whisper_library({.temperature_inc = 0.0f}),
                                      &core::base::system_clock(), std::nullopt, 2 * kThreads});
}

// A process that starts the engine, transcribes one take and ends, made by forking this one: its
// processor time from the fork, its peak memory, and the memory it had at the fork (this program's).
std::optional<ProcessCost> engine_one_take_process(const std::filesystem::path& model_path, const std::string& model,
                                                   const std::vector<float>& take, double& rss_at_fork_mib) {
    int fds[2];
    if (pipe(fds) != 0) return std::nullopt;
    const auto t0 = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        double report[2] = {static_cast<double>(rss_kib()) / 1024.0, 0};
        {
            auto engine = start_engine(model_path, model);
            report[1] = engine->transcribe({take, {}, "en"}).get() ? 1 : 0;
        }
        [[maybe_unused]] auto written = write(fds[1], report, sizeof report);
        _exit(0);
    }
    close(fds[1]);
    double report[2] = {0, 0};
    const bool got = read(fds[0], report, sizeof report) == static_cast<ssize_t>(sizeof report);
    close(fds[0]);
    int status = 0;
    rusage u{};
    if (pid < 0 || wait4(pid, &status, 0, &u) != pid || !got || report[1] != 1) return std::nullopt;
    rss_at_fork_mib = report[0];
    return ProcessCost{cpu_ms(u), std::chrono::duration<double, std::milli>(Clock::now() - t0).count(),
                       static_cast<double>(u.ru_maxrss) / 1024.0};
}

// The engine against whisper.cpp's command-line tool (VELTO_WHISPER_CLI; scripts/bench builds it
// from the same source and sets it) on the same 10 s take, model, threads and decoding settings,
// in processor time, because the machine may be busy with other work. Per take: the engine's
// calls on a loaded engine against the tool's cost of four more files in one run. One-take
// process: a process that loads the model and transcribes one take. The engine also reads the
// language of the take's stretches (the noise check), which the tool does not do. Counters:
// *_take_cpu_ms, take_ratio, *_process_cpu_ms, process_ratio, *_peak_MiB, engine_rss_at_fork_MiB.
void BM_EngineVersusWhisperCli(benchmark::State& state) {
    const char* cli = std::getenv("VELTO_WHISPER_CLI");
    if (!cli || !*cli) {
        state.SkipWithError("VELTO_WHISPER_CLI is not set (scripts/bench speech_engine sets it)");
        return;
    }
    auto previous = core::base::install_log_sink(std::make_shared<QuietSink>());
    test::TempDir dir("velto-bench");
    const std::string model = test::tiny_whisper_model();
    { std::ofstream(dir / "model.bin", std::ios::binary) << model; }
    const auto take = ten_second_take();
    platform::Wav wav{{16'000, 1, platform::SampleFormat::F32}, {}, {}, take};
    {
        const auto bytes = platform::encode_wav(wav);
        std::ofstream(dir / "take.wav", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    const int audio_ctx = speech::engine::audio_context_for(core::audio::trim_silence(take).size());

    double rss_at_fork = 0;
    auto engine_process = engine_one_take_process(dir / "model.bin", model, take, rss_at_fork);
    if (!engine_process) {
        state.SkipWithError("the engine's one-take process failed");
        return;
    }
    auto engine = start_engine(dir / "model.bin", model);
    if (!engine->transcribe({take, {}, "en"}).get()) state.SkipWithError("the engine did not transcribe");

    constexpr int kTakes = 5;
    double engine_take = 0, cli_take = 0, cli_process = 0, cli_peak = 0;
    for (auto _ : state) {
        const double c0 = own_cpu_ms();
        for (int i = 0; i < kTakes; ++i) benchmark::DoNotOptimize(engine->transcribe({take, {}, "en"}).get());
        engine_take += (own_cpu_ms() - c0) / kTakes;
        const auto one = run_whisper_cli(cli, dir / "model.bin", dir / "take.wav", 1, audio_ctx);
        const auto many = run_whisper_cli(cli, dir / "model.bin", dir / "take.wav", kTakes, audio_ctx);
        if (!one || !many) {
            state.SkipWithError("whisper-cli failed");
            break;
        }
        cli_take += (many->cpu_ms - one->cpu_ms) / (kTakes - 1);
        cli_process += one->cpu_ms;
        cli_peak = std::max(cli_peak, one->peak_mib);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["engine_take_cpu_ms"] = engine_take / n;
    state.counters["cli_take_cpu_ms"] = cli_take / n;
    state.counters["take_ratio"] = engine_take / cli_take;
    state.counters["engine_process_cpu_ms"] = engine_process->cpu_ms;
    state.counters["cli_process_cpu_ms"] = cli_process / n;
    state.counters["process_ratio"] = engine_process->cpu_ms / (cli_process / n);
    state.counters["engine_peak_MiB"] = engine_process->peak_mib;
    state.counters["engine_rss_at_fork_MiB"] = rss_at_fork;
    state.counters["cli_peak_MiB"] = cli_peak;
    core::base::install_log_sink(previous);
}
// Registered first, so that the fork happens before any other benchmark has started threads.
BENCHMARK(BM_EngineVersusWhisperCli)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_TenSecondTakeEngineVersusDirect(benchmark::State& state) {
    auto previous = core::base::install_log_sink(std::make_shared<QuietSink>());
    test::TempDir dir("velto-bench");
    const std::string model = test::tiny_whisper_model();
    { std::ofstream(dir / "model.bin", std::ios::binary) << model; }
    const auto take = ten_second_take();

    auto engine = start_engine(dir / "model.bin", model);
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

// What the language reading costs, the one step the engine adds per take to the decoding the
// command-line tool also does: the reading of the take's first stretch on the engine's library
// set-up, split into its two library calls, in processor time of this process per call (ggml's
// worker threads included). "spectrogram_cpu_ms": the log-mel spectrogram of the stretch (the
// library pads every input with 30 s of silence and normalises over all of it);
// "detection_cpu_ms": the language detection (an encode at the warm-up's audio context and one
// decoder step). For scale: "spectrogram_30s_cpu_ms" for a 30 s stretch (the library transforms
// every frame of the input, although the encode reads only the first 5.12 s), the detection with
// one thread ("detection_one_thread_cpu_ms"; ggml gives the same probabilities with any number of
// threads) and the whole take's transcription ("take_cpu_ms"). "reading_pct" is the reading's
// share of the take's transcription.
void BM_LanguageReadingCost(benchmark::State& state) {
    auto previous = core::base::install_log_sink(std::make_shared<QuietSink>());
    speech::engine::whisper_library();  // routes the library's log lines to the quiet sink
    std::string bytes = test::tiny_whisper_model();
    whisper_context* ctx = direct_context(bytes);
    whisper_state* decode_state = whisper_init_state(ctx);
    whisper_state* language_state = whisper_init_state(ctx);
    warm_up(ctx, language_state);
    const auto take = ten_second_take();
    const auto trimmed = core::audio::trim_silence(take);
    const auto first = core::audio::speech_stretches(trimmed, 8).front();
    std::vector<float> long_stretch;
    for (int i = 0; i < 30 * 16'000; ++i) long_stretch.push_back(0.3f * std::sin(static_cast<float>(i) * 0.05f));
    std::vector<float> probs(static_cast<std::size_t>(whisper_lang_max_id()) + 1);
    const whisper_full_params take_params = engine_params(speech::engine::audio_context_for(trimmed.size()));

    // Processor time per call of `call`, run `times` times.
    const auto per_call = [](int times, const auto& call) {
        const double c0 = own_cpu_ms();
        for (int i = 0; i < times; ++i) call();
        return (own_cpu_ms() - c0) / times;
    };
    constexpr int kCalls = 10;
    double spectrogram = 0, detection = 0, detection_one = 0, spectrogram_30s = 0, whole_take = 0;
    for (auto _ : state) {
        spectrogram += per_call(kCalls, [&] {
            whisper_pcm_to_mel_with_state(ctx, language_state, trimmed.data() + first.start,
                                          static_cast<int>(first.size()), kThreads);
        });
        detection += per_call(
            kCalls, [&] { whisper_lang_auto_detect_with_state(ctx, language_state, 0, kThreads, probs.data()); });
        detection_one +=
            per_call(kCalls, [&] { whisper_lang_auto_detect_with_state(ctx, language_state, 0, 1, probs.data()); });
        spectrogram_30s += per_call(2, [&] {
            whisper_pcm_to_mel_with_state(ctx, language_state, long_stretch.data(),
                                          static_cast<int>(long_stretch.size()), kThreads);
        });
        whole_take += per_call(2, [&] {
            whisper_full_with_state(ctx, decode_state, take_params, trimmed.data(), static_cast<int>(trimmed.size()));
        });
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["spectrogram_cpu_ms"] = spectrogram / n;
    state.counters["detection_cpu_ms"] = detection / n;
    state.counters["detection_one_thread_cpu_ms"] = detection_one / n;
    state.counters["spectrogram_30s_cpu_ms"] = spectrogram_30s / n;
    state.counters["take_cpu_ms"] = whole_take / n;
    state.counters["reading_pct"] = 100.0 * (spectrogram + detection) / whole_take;
    whisper_free_state(decode_state);
    whisper_free_state(language_state);
    whisper_free(ctx);
    core::base::install_log_sink(previous);
}
BENCHMARK(BM_LanguageReadingCost)->Iterations(3)->Unit(benchmark::kMillisecond);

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
