// bench_engine_takes MODEL SHA256 WAV TAKES THREADS TEXT: a process that does what the application
// does for on-device dictation and nothing else: starts the speech engine on the model file (its
// digest proven and loaded; no warm-up, as a take is waiting), transcribes the WAV TAKES times in English (the language
// the person set) and writes the first take's text to the file TEXT. The benchmark runs it as its own process, the same
// way it runs whisper.cpp's command-line tool. With VELTO_BENCH_LOG set it writes the engine's log lines (loading and
// language reading times among them) to standard error.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "bench/support/fixed_model.h"
#include "core/base/log.h"
#include "platform/wav.h"
#include "speech/engine/engine_thread.h"

namespace {

class BenchSink final : public velto::core::base::LogSink {
public:
    explicit BenchSink(bool show) : show_(show) {}
    void write(const velto::core::base::LogRecord& record) override {
        if (show_ && record.level <= velto::core::base::LogLevel::Info)
            std::fputs(velto::core::base::format_log_line(record).c_str(), stderr);
    }

private:
    bool show_;
};

}  // namespace

int main(int argc, char** argv) {
    using namespace velto;
    if (argc != 7) {
        std::fprintf(stderr, "usage: %s MODEL SHA256 WAV TAKES THREADS TEXT\n", argv[0]);
        return 2;
    }
    const char* show = std::getenv("VELTO_BENCH_LOG");
    core::base::install_log_sink(std::make_shared<BenchSink>(show && *show));
    auto wav = platform::read_wav(argv[3]);
    if (!wav || wav->f32.empty()) {
        std::fprintf(stderr, "bench_engine_takes: %s is not a float WAV\n", argv[3]);
        return 2;
    }
    const int takes = std::atoi(argv[4]);
    const auto threads = static_cast<unsigned>(std::atoi(argv[5]));
    // The engine runs half the processors it may use, and one on one.
    const unsigned processors = threads == 1 ? 1 : 2 * threads;
    auto engine =
        speech::engine::start(std::make_shared<bench::OneModel>(core::update::ModelCandidate{argv[1], argv[2], 1}),
                              std::make_shared<bench::FixedProbe>(),
                              speech::engine::EngineOptions{speech::engine::whisper_library({.temperature_inc = 0.0f}),
                                                            &core::base::system_clock(), std::nullopt, processors});
    std::string first;
    for (int i = 0; i < takes; ++i) {
        auto r = engine->transcribe({wav->f32, {}, "en"}).get();
        if (!r) {
            std::fprintf(stderr, "bench_engine_takes: %s\n", r.error().display().c_str());
            return 1;
        }
        if (i == 0) first = r->text;
    }
    if (!(std::ofstream(argv[6], std::ios::binary) << first)) return 1;
    // The process ends as velto ends at a quit: at once, the engine left as it is (velto never takes
    // its engine apart on the way out), so the figure holds only the work a person waits for.
    std::fflush(nullptr);
    std::_Exit(0);
}
