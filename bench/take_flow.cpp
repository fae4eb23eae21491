// Key release to text in the field for a 5 s take (the figure is from the release of the key to
// the text in the field; takes are spaced as a person's are), through the dictation loop as the application
// runs it: the loop, the take's processing (microphone stop, measure, speech step, text pipeline),
// the paste into a simulated editor, the history and the totals, with the cloud engine against a
// loopback service that answers at once. The first take is a cold one (first connection, first
// patterns): the figure is the minimum and the median of the takes, wall time, as a person waits;
// the goal is a median of at most 50 ms.
// (The on-device engine is measured against whisper.cpp's own tool in speech_engine; a generated
// model decodes nothing like a real one.)
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <thread>

#include "app/dictation/dictation_loop.h"
#include "bench/support/fixed_model.h"
#include "bench/support/measure.h"
#include "core/base/encoding.h"
#include "core/base/log.h"
#include "platform/memory.h"
#include "platform/sim/desktop.h"
#include "platform/sim/simulated_audio.h"
#include "speech/engine/engine_thread.h"
#include "tests/support/fake_http_service.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tiny_whisper_model.h"

namespace {

using namespace velto;
namespace dictation = app::dictation;
using core::shortcuts::ShortcutEvent;
constexpr const char* kAnn = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
constexpr auto kTakeSpacing = std::chrono::milliseconds(600);

class QuietSink final : public core::base::LogSink {
public:
    void write(const core::base::LogRecord&) override {}
};

void run(benchmark::State& bench, core::settings::SpeechMode mode) {
    auto previous = core::base::install_log_sink(std::make_shared<QuietSink>());
    test::TempDir dir("velto-bench-take");
    test::FakeHttpService service;
    service.keep_bodies(false);
    service.on("GET", "/v1/me/processing-consent", test::ScriptedResponse::json(200, R"({"state":"active"})"));
    service.on("POST", "/v1/openai/transcribe-ad-hoc",
               test::ScriptedResponse::json(200, R"({"text":"let's meet on wednesday at ten"})"));

    auto state = app::state::make_app_state(core::service::Environment::Prod, dir.path() / "data");
    state->api = std::make_shared<const core::service::ApiClient>(core::service::ApiClient::make(service.base_url()));
    (void)state->session->keep_session({"tok", {kAnn, std::nullopt, std::nullopt}}, app::session::CheckGeneration::No,
                                       0, std::nullopt);
    {
        std::lock_guard lk(state->settings->lock);
        state->settings->record.speechMode = mode;
        state->settings->record.language = "en";
    }
    std::shared_ptr<speech::engine::LocalSpeech> engine;
    if (mode == core::settings::SpeechMode::Local) {
        const std::string model = test::tiny_whisper_model();
        std::ofstream(dir.path() / "model.bin", std::ios::binary).write(model.data(), std::streamsize(model.size()));
        engine = speech::engine::start(std::make_shared<bench::OneModel>(core::update::ModelCandidate{
                                           dir.path() / "model.bin", core::base::sha256_hex(model), 1}),
                                       std::make_shared<bench::FixedProbe>());
    }

    auto host = std::make_shared<platform::sim::SimulatedAudioHost>();
    auto mic = host->add_device({.name = "mic", .capture = true, .format = {16000, 1, platform::SampleFormat::F32}});
    host->set_default_input(mic);
    platform::sim::SimDesktop desktop;
    const auto editor = desktop.add_app({.name = "Editor", .exe = "notepad.exe"});
    desktop.set_foreground(editor);
    app::paste::DictatedClipboardMark mark;
    core::base::Runtime runtime(2, 4);

    auto flow = std::make_shared<dictation::TakeFlow>();
    flow->dictation = {.state = state.get(), .local_speech = engine.get(), .runtime = &runtime};
    flow->desktop = &desktop;
    flow->mics = std::make_shared<speech::capture::MicrophoneChoice>(host, core::base::system_clock());
    flow->mark = &mark;
    auto events = std::make_shared<app::shortcuts::ShortcutChannel>();
    std::thread loop([flow, events] { dictation::supervise_loop(flow, events); });

    std::vector<float> take(80'000);
    for (std::size_t i = 0; i < take.size(); ++i) take[i] = 0.3f * std::sin(static_cast<float>(i) * 0.05f);
    std::vector<double> release_to_text_ms;
    for (auto _ : bench) {
        const auto before = desktop.app(editor)->field.text.size();
        events->send(ShortcutEvent::Pressed);
        while (mic->streams_playing() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        mic->push(std::span<const float>(take));
        const auto released = std::chrono::steady_clock::now();
        events->send(ShortcutEvent::Released);
        while (desktop.app(editor)->field.text.size() == before)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - released).count();
        bench.SetIterationTime(seconds);
        release_to_text_ms.push_back(seconds * 1e3);
        while (mic->streams_alive() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // A person does not start the next take the moment the text lands: the take still settles
        // its paste (about 150 ms holding the take lock) after the text is in the field. Spacing
        // the takes keeps that settle out of the next take's figure.
        std::this_thread::sleep_for(kTakeSpacing);
    }
    events->close();
    loop.join();
    core::base::install_log_sink(previous);
    // The service answers at once: whatever the person waits is the application's own, and it must
    // stay well under what a person notices. A bound of real time, not a reference: what a person
    // waits for between letting go of the keys and seeing the text (goal: a median of at most 50 ms).
    velto::bench::report(bench, "key release to text in the field, ms (wall time; real time a person waits)",
                         "release_to_text_ms", release_to_text_ms, velto::bench::Goal::AtMost, 50.0);
}

void BM_ReleaseToTextCloud(benchmark::State& bench) { run(bench, core::settings::SpeechMode::Server); }

BENCHMARK(BM_ReleaseToTextCloud)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
