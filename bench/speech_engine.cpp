// The speech engine against whisper.cpp's own command-line tool (each side its own process, on
// continuous speech of 5 s and 30 s), and what the language reading the engine adds to each take
// costs. (A comparison with "the same library calls made directly" was dropped: its direct side
// could not be made like for like, and its figures swung by tens of percent between runs.)
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <whisper.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "bench/support/fixed_model.h"
#include "bench/support/measure.h"
#include "core/audio/speech_stretches.h"
#include "core/base/encoding.h"
#include "core/base/log.h"
#include "platform/wav.h"
#include "speech/engine/engine_thread.h"
#include "speech/engine/transcription_call.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tiny_whisper_model.h"

extern char** environ;
// Added to the library by scripts/deps: the spectrogram a working state holds, and a working state
// made for an audio context, as the engine makes both of its own.
extern "C" const float* velto_whisper_state_mel(whisper_state* state, int* n_len, int* n_mel);
extern "C" whisper_state* velto_whisper_init_state_for_audio_ctx(whisper_context* ctx, int audio_ctx);

namespace {

using namespace velto;
using Clock = std::chrono::steady_clock;

constexpr int kThreads = 2;  // what the engine picks with four processors

// The reference's command line for a take written as take.wav beside the model, `takes` times over.
std::vector<std::string> whisper_cli_arguments(const char* cli, const std::filesystem::path& dir, int threads,
                                               int audio_ctx, int takes) {
    std::vector<std::string> args{cli,
                                  "-m",
                                  (dir / "model.bin").string(),
                                  "-t",
                                  std::to_string(threads),
                                  "-l",
                                  "en",
                                  "-bs",
                                  "1",
                                  "-bo",
                                  "1",
                                  "-nf",
                                  "-mc",
                                  "0",
                                  "-sns",
                                  "-nfa",
                                  "-ng",
                                  "-np",
                                  "-ac",
                                  std::to_string(audio_ctx),
                                  "-otxt",
                                  "-of",
                                  (dir / "cli").string()};
    for (int i = 0; i < takes; ++i) args.insert(args.end(), {"-f", (dir / "take.wav").string()});
    return args;
}

// The engine's one-process command line for the same take.
std::vector<std::string> engine_arguments(const std::filesystem::path& dir, const std::string& model_digest, int takes,
                                          int threads) {
    return {VELTO_BENCH_ENGINE_TAKES,     (dir / "model.bin").string(), model_digest,
            (dir / "take.wav").string(),  std::to_string(takes),        std::to_string(threads),
            (dir / "engine.txt").string()};
}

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

// The part of the take's spectrogram (held by `from`) a language reading of the stretch gives the
// language state: the 512 frames the detection reads at the audio context 256, silence after the stretch.
void hand_over_stretch(whisper_context* ctx, whisper_state* from, whisper_state* to, const core::audio::Stretch& s) {
    int n_len = 0, n_mel = 0;
    const float* mel = velto_whisper_state_mel(from, &n_len, &n_mel);
    constexpr int kWidth = 2 * speech::engine::kLanguageAudioCtx;
    const int first = static_cast<int>(s.start / 160);
    const int frames = std::min({kWidth, static_cast<int>((s.size() + 200) / 160 + 1), n_len - first});
    std::vector<float> window(static_cast<std::size_t>(kWidth * n_mel), mel[n_len - 1]);
    for (int band = 0; band < n_mel; ++band)
        std::copy_n(mel + band * n_len + first, frames, window.begin() + band * kWidth);
    whisper_set_mel_with_state(ctx, to, window.data(), kWidth, n_mel);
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
    whisper_full_params p = engine_params(speech::engine::kLanguageAudioCtx);
    p.n_threads = speech::engine::kLanguageThreads;
    p.max_tokens = 1;
    whisper_full_with_state(ctx, language_state, p, silence.data(), static_cast<int>(silence.size()));
}

double cpu_ms(const rusage& u) {
    const auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + t.tv_usec / 1e3; };
    return ms(u.ru_utime) + ms(u.ru_stime);
}

double own_cpu_ms() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return cpu_ms(u);
}

// Continuous speech-like sound: a voice whose pitch wanders and whose loudness rises and falls four
// times a second without ever going quiet, so the whole take is one stretch (the language reading
// covers all of it, as it does for a person who speaks without pausing).
std::vector<float> continuous_speech(int seconds) {
    constexpr double kTwoPi = 2.0 * 3.14159265358979323846;
    std::vector<float> s(static_cast<std::size_t>(seconds) * 16'000);
    double phase = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const double t = static_cast<double>(i) / 16'000.0;
        phase += kTwoPi * (140.0 + 40.0 * std::sin(kTwoPi * 0.7 * t)) / 16'000.0;
        double voice = 0;
        for (int h = 1; h <= 8; ++h) voice += std::sin(h * phase) / h;
        s[i] = static_cast<float>(0.15 * (0.6 + 0.4 * std::sin(kTwoPi * 4.0 * t)) * voice);
    }
    return s;
}

// What one process cost from its exec to its end: processor time (user and system), wall time and
// peak resident memory; measured by bench_run_measured, so that the figures are the process's own.
struct ProcessCost {
    double cpu_ms = 0;
    double wall_ms = 0;
    double peak_mib = 0;
};

std::optional<ProcessCost> run_measured(const std::vector<std::string>& command, const std::filesystem::path& report) {
    std::vector<std::string> args{VELTO_BENCH_RUN_MEASURED, report.string()};
    args.insert(args.end(), command.begin(), command.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &quiet, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&quiet);
    int status = 0;
    if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    std::ifstream in(report);
    ProcessCost cost;
    long peak_kib = 0;
    int code = -1;
    if (!(in >> cost.cpu_ms >> cost.wall_ms >> peak_kib >> code) || code != 0) return std::nullopt;
    cost.peak_mib = static_cast<double>(peak_kib) / 1024.0;
    return cost;
}

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::erase_if(text, [](unsigned char c) { return std::isspace(c); });
    return text;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The on-device engine against whisper.cpp's own command-line tool (VELTO_WHISPER_CLI; scripts/bench
// builds it from the same package's source, without velto's edits, and sets it), on the same model,
// the same WAV of continuous speech (state.range(0) seconds), 2 threads and the same decoding
// settings: greedy with best-of 1, no temperature fallback, no context from earlier text, non-speech
// tokens suppressed, flash attention off, English, the engine's audio context. Each side runs as its
// own process from its exec (bench_engine_takes for the engine: start, load with its digest proof (no
// warm-up: the take waits), the language reading of the take's stretches, decoding), once with one
// take and once with kTakes copies of it; the runs of the two sides are interleaved, kRuns of each.
// Per take: the processor time of the kTakes-take process minus the one-take process, divided by
// kTakes - 1. One-take process: its processor and wall time. Peak: the one-take process's peak memory.
// For each figure: the engine's and the tool's median, and the engine-to-tool ratio of each run (min
// and median), with the goals: a take at most 1.05 times the tool's processor time on the 5 s take
// (whose language the engine reads from the encode its decoding starts with) and 1.10 on the 30 s take
// (read from an encode of its own of the first 5.12 s), a one-take process at most 1.25 times its
// processor and wall time.
// same_text is 1 when both sides wrote the same text (white space aside).
void BM_EngineVersusWhisperCli(benchmark::State& state) {
    const char* cli = std::getenv("VELTO_WHISPER_CLI");
    if (!cli || !*cli) {
        state.SkipWithError("VELTO_WHISPER_CLI is not set (scripts/bench speech_engine sets it)");
        return;
    }
    constexpr int kRuns = 15;
    // VELTO_BENCH_THREADS=N runs both sides on N threads instead. On a machine whose scheduler puts
    // a new thread beside the one that made it, ggml's spinning barrier can hold whisper-cli's threads
    // back (seen as most of its time in ggml_barrier under perf; the library makes threads for every
    // compute step, while the engine keeps the same ones for its model): one thread each then compares
    // the same work without it.
    int threads = kThreads;
    if (const char* t = std::getenv("VELTO_BENCH_THREADS"); t && std::atoi(t) > 0) threads = std::atoi(t);
    // Enough takes that the per-take figure is the steady cost of a take, not the difference of two
    // process times that each move by a few milliseconds.
    constexpr int kTakes = 16;
    test::TempDir dir("velto-bench");
    const std::string model = test::tiny_whisper_model();
    { std::ofstream(dir / "model.bin", std::ios::binary) << model; }
    const auto take = continuous_speech(static_cast<int>(state.range(0)));
    {
        platform::Wav wav{{16'000, 1, platform::SampleFormat::F32}, {}, {}, take};
        const auto bytes = platform::encode_wav(wav);
        std::ofstream(dir / "take.wav", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // VELTO_BENCH_KEEP=FOLDER keeps a copy of the model and the take there, to profile either side alone.
    if (const char* keep = std::getenv("VELTO_BENCH_KEEP"); keep && *keep) {
        const std::filesystem::path to(keep);
        std::filesystem::create_directories(to);
        const auto suffix = "-" + std::to_string(state.range(0)) + "s";
        std::filesystem::copy_file(dir / "model.bin", to / "model.bin",
                                   std::filesystem::copy_options::overwrite_existing);
        std::filesystem::copy_file(dir / "take.wav", to / ("take" + suffix + ".wav"),
                                   std::filesystem::copy_options::overwrite_existing);
        std::ofstream(to / "model.sha256") << core::base::sha256_hex(model) << "\n";
    }
    const int audio_ctx = speech::engine::audio_context_for(core::audio::trim_silence(take).size());
    const auto engine_command = [&](int takes) {
        return engine_arguments(dir.path(), core::base::sha256_hex(model), takes, threads);
    };
    const auto cli_command = [&](int takes) {
        return whisper_cli_arguments(cli, dir.path(), threads, audio_ctx, takes);
    };

    struct Side {
        std::vector<double> take_cpu, process_cpu, process_wall, peak;
    };
    Side engine, tool;
    const auto measure = [&](Side& side, const auto& command) {
        const auto one = run_measured(command(1), dir / "one.report");
        const auto many = run_measured(command(kTakes), dir / "many.report");
        if (!one || !many) return false;
        side.take_cpu.push_back((many->cpu_ms - one->cpu_ms) / (kTakes - 1));
        side.process_cpu.push_back(one->cpu_ms);
        side.process_wall.push_back(one->wall_ms);
        side.peak.push_back(one->peak_mib);
        return true;
    };
    for (auto _ : state) {
        for (int run = 0; run < kRuns; ++run) {
            const bool engine_first = run % 2 == 0;
            bool ok = true;
            if (engine_first) ok = ok && measure(engine, engine_command);
            ok = ok && measure(tool, cli_command);
            if (!engine_first) ok = ok && measure(engine, engine_command);
            if (!ok) {
                state.SkipWithError("a run of the engine or of whisper-cli failed");
                return;
            }
        }
    }
    // Each run's ratio pairs the engine's run with the tool's run beside it (the same load on both);
    // a goal of none only describes the ratios.
    const auto report = [&](const std::string& name, const std::vector<double>& e, const std::vector<double>& c,
                            std::optional<double> goal) {
        state.counters["engine_" + name + "_median"] = median(e);
        state.counters["cli_" + name + "_median"] = median(c);
        std::vector<double> ratios;
        for (std::size_t i = 0; i < e.size() && i < c.size(); ++i) ratios.push_back(e[i] / c[i]);
        const std::string what = std::to_string(state.range(0)) + " s take, " + std::to_string(threads) + " threads, " +
                                 name + ", engine / whisper-cli (ratio)";
        if (goal)
            bench::report(state, what, name + "_ratio", ratios, bench::Goal::AtMost, *goal);
        else
            bench::describe(state, what, name + "_ratio", ratios);
    };
    report("take_cpu_ms", engine.take_cpu, tool.take_cpu, state.range(0) <= 5 ? 1.05 : 1.10);
    report("process_cpu_ms", engine.process_cpu, tool.process_cpu, 1.25);
    report("process_wall_ms", engine.process_wall, tool.process_wall, 1.25);
    report("peak_MiB", engine.peak, tool.peak, std::nullopt);
    state.counters["same_text"] = read_text(dir / "engine.txt") == read_text(dir / "cli.txt") ? 1 : 0;
}
BENCHMARK(BM_EngineVersusWhisperCli)->Arg(5)->Arg(30)->Iterations(1)->Unit(benchmark::kMillisecond);

// The engine beside a busy program: this process and every process it runs are held to two
// processors, and another process spins on one of them all the while, as a video call, a browser or
// a build beside a dictation holds the processors a PC's engine counts on. Each side is a one-take
// process of the 5 s take (bench_engine_takes, whisper-cli as above), kRuns of each, interleaved: the
// engine as velto runs it with four processors (two compute threads, or fewer when the processors
// are busy), the engine on one thread, and whisper-cli on two threads (its threads spin at every
// operation, as the engine's did). Goals: the engine's process costs at most 1.25 times the one-thread
// engine's in wall and in processor time (the median of each run's ratio); against whisper-cli the
// ratios are described.
void BM_EngineBesideABusyProcessor(benchmark::State& state) {
    const char* cli = std::getenv("VELTO_WHISPER_CLI");
    if (!cli || !*cli) {
        state.SkipWithError("VELTO_WHISPER_CLI is not set (scripts/bench speech_engine sets it)");
        return;
    }
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) < 2) {
        state.SkipWithError("this process may not run on two processors");
        return;
    }
    std::vector<int> two;
    for (int cpu = 0; cpu < CPU_SETSIZE && two.size() < 2; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) two.push_back(cpu);
    const int kRuns = bench::rounds_of(9);
    test::TempDir dir("velto-bench");
    const std::string model = test::tiny_whisper_model();
    { std::ofstream(dir / "model.bin", std::ios::binary) << model; }
    const auto take = continuous_speech(5);
    {
        platform::Wav wav{{16'000, 1, platform::SampleFormat::F32}, {}, {}, take};
        const auto bytes = platform::encode_wav(wav);
        std::ofstream(dir / "take.wav", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    const int audio_ctx = speech::engine::audio_context_for(core::audio::trim_silence(take).size());
    const auto engine_command = [&](int threads) {
        return engine_arguments(dir.path(), core::base::sha256_hex(model), 1, threads);
    };
    const std::vector<std::string> cli_command = whisper_cli_arguments(cli, dir.path(), 2, audio_ctx, 1);

    cpu_set_t held;
    CPU_ZERO(&held);
    CPU_SET(two[0], &held);
    CPU_SET(two[1], &held);
    // The busy program: a process of its own (its time is no part of the engine's), on the first.
    const pid_t busy = fork();
    if (busy == 0) {
        // It ends with the benchmark, however the benchmark ends.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(two[0], &one);
        sched_setaffinity(0, sizeof one, &one);
        for (;;) benchmark::DoNotOptimize(busy);
    }
    if (busy < 0 || sched_setaffinity(0, sizeof held, &held) != 0) {
        if (busy > 0) {
            kill(busy, SIGKILL);
            waitpid(busy, nullptr, 0);
        }
        state.SkipWithError("the busy program or the two processors could not be set up");
        return;
    }
    struct Side {
        std::vector<double> cpu, wall;
    };
    Side engine, one_thread, tool;
    const auto measure = [&](Side& side, const std::vector<std::string>& command) {
        const auto cost = run_measured(command, dir / "one.report");
        if (!cost) return false;
        side.cpu.push_back(cost->cpu_ms);
        side.wall.push_back(cost->wall_ms);
        return true;
    };
    bool ok = true;
    for (auto _ : state) {
        for (int run = 0; ok && run < kRuns; ++run) {
            // Each side first in turn, so that a change of load falls on all three.
            for (int i = 0; ok && i < 3; ++i) {
                switch ((run + i) % 3) {
                    case 0: ok = measure(engine, engine_command(2)); break;
                    case 1: ok = measure(one_thread, engine_command(1)); break;
                    default: ok = measure(tool, cli_command); break;
                }
            }
        }
    }
    kill(busy, SIGKILL);
    waitpid(busy, nullptr, 0);
    sched_setaffinity(0, sizeof allowed, &allowed);
    if (!ok) {
        state.SkipWithError("a run of the engine or of whisper-cli failed");
        return;
    }
    const auto ratios = [](const std::vector<double>& a, const std::vector<double>& b) {
        std::vector<double> out;
        for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) out.push_back(a[i] / b[i]);
        return out;
    };
    const std::string what = "5 s take, two processors, one of them busy, one-take process, ";
    state.counters["engine_wall_ms_median"] = median(engine.wall);
    state.counters["one_thread_wall_ms_median"] = median(one_thread.wall);
    state.counters["cli_wall_ms_median"] = median(tool.wall);
    bench::report(state, what + "wall, engine / engine on one thread (ratio)", "busy_wall_ratio",
                  ratios(engine.wall, one_thread.wall), bench::Goal::AtMost, 1.25);
    bench::report(state, what + "processor time, engine / engine on one thread (ratio)", "busy_cpu_ratio",
                  ratios(engine.cpu, one_thread.cpu), bench::Goal::AtMost, 1.25);
    bench::describe(state, what + "wall, engine / whisper-cli on two threads (ratio)", "busy_cli_wall_ratio",
                    ratios(engine.wall, tool.wall));
    bench::describe(state, what + "processor time, engine / whisper-cli on two threads (ratio)", "busy_cli_cpu_ratio",
                    ratios(engine.cpu, tool.cpu));
}
BENCHMARK(BM_EngineBesideABusyProcessor)->Iterations(1)->Unit(benchmark::kMillisecond);

// What the language reading costs, the one step the engine adds per take to the decoding the
// command-line tool also does: the reading of the take's first stretch on the engine's library
// set-up, in processor time of this process per call (ggml's worker threads included).
// "handover_cpu_ms": the stretch's part of the take's spectrogram given to the language state (the
// take's spectrogram itself is the decoding's, computed once); "detection_cpu_ms": the language
// detection (an encode at the warm-up's audio context and one decoder step), also with one thread
// ("detection_one_thread_cpu_ms"; ggml gives the same probabilities with any number of threads).
// For scale: "take_spectrogram_cpu_ms" (the take's spectrogram, which both share),
// "stretch_spectrogram_cpu_ms" (what a spectrogram of the stretch's 5.12 s alone would cost, the
// work the sharing saves) and the whole take's transcription from its samples ("take_cpu_ms").
// "reading_pct" is the reading's share of the take's transcription.
void BM_LanguageReadingCost(benchmark::State& state) {
    auto previous = core::base::install_log_sink(std::make_shared<QuietSink>());
    speech::engine::whisper_library();  // routes the library's log lines to the quiet sink
    std::string bytes = test::tiny_whisper_model();
    whisper_context* ctx = direct_context(bytes);
    whisper_state* decode_state = velto_whisper_init_state_for_audio_ctx(ctx, whisper_model_n_audio_ctx(ctx));
    whisper_state* language_state = velto_whisper_init_state_for_audio_ctx(ctx, speech::engine::kLanguageAudioCtx);
    warm_up(ctx, language_state);
    const auto take = ten_second_take();
    const auto trimmed = core::audio::trim_silence(take);
    const auto first = core::audio::speech_stretches(trimmed, 8).front();
    std::vector<float> probs(static_cast<std::size_t>(whisper_lang_max_id()) + 1);
    const whisper_full_params take_params = engine_params(speech::engine::audio_context_for(trimmed.size()));
    whisper_pcm_to_mel_with_state(ctx, decode_state, trimmed.data(), static_cast<int>(trimmed.size()), kThreads);

    // Processor time per call of `call`, run `times` times.
    const auto per_call = [](int times, const auto& call) {
        const double c0 = own_cpu_ms();
        for (int i = 0; i < times; ++i) call();
        return (own_cpu_ms() - c0) / times;
    };
    constexpr int kCalls = 10;
    double handover = 0, detection = 0, detection_one = 0, take_spectrogram = 0, stretch_spectrogram = 0,
           whole_take = 0;
    for (auto _ : state) {
        handover += per_call(kCalls, [&] { hand_over_stretch(ctx, decode_state, language_state, first); });
        detection += per_call(
            kCalls, [&] { whisper_lang_auto_detect_with_state(ctx, language_state, 0, kThreads, probs.data()); });
        detection_one +=
            per_call(kCalls, [&] { whisper_lang_auto_detect_with_state(ctx, language_state, 0, 1, probs.data()); });
        stretch_spectrogram += per_call(kCalls, [&] {
            whisper_pcm_to_mel_with_state(ctx, language_state, trimmed.data() + first.start,
                                          static_cast<int>(std::min<std::size_t>(first.size(), 81'960)), kThreads);
        });
        whole_take += per_call(2, [&] {
            whisper_full_with_state(ctx, decode_state, take_params, trimmed.data(), static_cast<int>(trimmed.size()));
        });
        take_spectrogram += per_call(2, [&] {
            whisper_pcm_to_mel_with_state(ctx, decode_state, trimmed.data(), static_cast<int>(trimmed.size()),
                                          kThreads);
        });
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["handover_cpu_ms"] = handover / n;
    state.counters["detection_cpu_ms"] = detection / n;
    state.counters["detection_one_thread_cpu_ms"] = detection_one / n;
    state.counters["take_spectrogram_cpu_ms"] = take_spectrogram / n;
    state.counters["stretch_spectrogram_cpu_ms"] = stretch_spectrogram / n;
    state.counters["take_cpu_ms"] = whole_take / n;
    state.counters["reading_pct"] = 100.0 * (handover + detection) / whole_take;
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
