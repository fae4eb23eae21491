#pragma once
// Getting the speech model into memory on the speech-engine thread: the processor test, the
// candidates of the model source in order, the digest proof of each file before the library sees
// a byte of it, loading with two working states, the warm-up (when no take waits), and the memories of files that
// passed or failed, kept for the life of the thread.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/base/runtime.h"
#include "core/update/model_update.h"
#include "platform/processors.h"
#include "platform/random.h"
#include "speech/engine/free_processors.h"
#include "speech/engine/speech_engine.h"
#include "speech/engine/speech_library.h"

namespace velto::speech::engine {

using core::update::ModelCandidate;

// Where the model files come from (the installed-model folder in the application).
class ModelSource {
public:
    virtual ~ModelSource() = default;
    // The candidates in the order to try them: an installed update first, the shipped model last.
    virtual std::vector<ModelCandidate> candidates() = 0;
    // The candidate must not be offered again (an update is dropped for good; the shipped model stays).
    virtual void reject(const ModelCandidate& candidate) = 0;
};

struct ProcessorFeatures {
    bool avx2 = false;
    bool fma = false;
    bool f16c = false;
    // AVX2 and FMA count only when the operating system saves the AVX register state.
    bool os_saves_avx = false;

    static ProcessorFeatures detect();
    bool can_run_engine() const { return avx2 && fma && f16c && os_saves_avx; }
};

// Processor threads the library may use: half the processors (0 = unknown), at least 2, at most 8;
// one where the process may use one processor only.
int engine_threads(unsigned processors);

struct LoadedEngine {
    std::unique_ptr<LibraryModel> model;
    int threads = 2;
    std::uint64_t version = 0;
    // Asked before a language code goes to the library.
    std::shared_ptr<SpeechLibrary> library;
};

// Everything the loading step keeps on the speech-engine thread.
struct EngineState {
    std::shared_ptr<ModelSource> source;
    std::shared_ptr<SpeechLibrary> library;
    core::base::Clock* clock = &core::base::system_clock();
    ProcessorFeatures processor = ProcessorFeatures::detect();
    unsigned processors = platform::usable_processors();  // 0 = unknown
    // The processors free since a take began to be recorded, or since the last take ended.
    ProcessorMeter meter;
    // Draws the key of each model file's proof.
    platform::RandomSource* random = &platform::system_random();

    std::optional<LoadedEngine> engine;

    using Identity = std::pair<std::filesystem::path, std::string>;
    std::set<Identity> verified;
    std::set<Identity> refused;
    std::map<std::uint64_t, int> failures;
};

// Asked once a fresh load has made the model: whether a take is waiting for it. Then the load skips
// its warm-up (half a second of silence transcribed on the language state, so that the first take
// finds the library's buffers made and its pages in memory): the take itself is the first
// transcription, and a warm-up would only delay it. None: no take waits.
using TakeWaiting = std::function<bool()>;

// The loaded engine, loading it first when there is none.
std::expected<LoadedEngine*, SpeechError> load_engine(EngineState& state, const TakeWaiting& take_waiting = {});

}  // namespace velto::speech::engine
