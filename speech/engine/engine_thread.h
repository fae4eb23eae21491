#pragma once
// The speech-engine thread: the one owner of the loaded speech model. It runs one job at a time
// from an unbounded queue, loads the model on the first job that needs it, keeps it while it is
// used and lets it go after a time without jobs that depends on the PC's memory, and after a
// failure inside a job loads the model again for the next one. A job whose caller has dropped its
// pending answer is skipped, or stopped inside the recognition library when it already runs.
// LocalSpeech is the handle everything else shares; when the last reference goes, the queued jobs
// answer Stopped, the running one is stopped, and the thread ends before the handle is gone (a
// model load under way is the longest wait).
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "core/base/runtime.h"
#include "platform/memory.h"
#include "speech/engine/model_loading.h"
#include "speech/engine/speech_engine.h"

namespace velto::speech::engine {

using platform::MemoryProbe;
using platform::MemoryStatus;

class JobQueue;

// What the thread needs besides the model source and the memory probe; tests replace the library,
// the clock and the processor facts.
struct EngineOptions {
    std::shared_ptr<SpeechLibrary> library;  // none: whisper.cpp
    core::base::Clock* clock = &core::base::system_clock();
    std::optional<ProcessorFeatures> processor;  // none: detected
    std::optional<unsigned> processors;          // none: as the system reports
    // How busy the processors are (free_processors.h); none: as the system reports.
    std::optional<ProcessorMeter::Read> processor_times;
};

class LocalSpeech final : public SpeechEngine {
public:
    enum class Preload : bool { No, Yes };
    LocalSpeech(std::shared_ptr<JobQueue> jobs, std::thread thread, std::chrono::seconds keep, Preload preload);
    // Shuts the queue (queued jobs answer Stopped), stops the running job and waits for the thread
    // to end, so the thread never outlives the handle (nor the process's clocks and loggers at exit).
    ~LocalSpeech() override;

    void prepare() override;
    PendingTranscription transcribe(TranscribeRequest request) override;
    bool is_local() const override { return true; }

    // How long the model stays loaded after the last job: 7,200 s, or 120 s on PCs with 8 GiB or less.
    std::chrono::seconds keep() const { return keep_; }
    // True when the PC has more than 8 GiB, or its memory is not known.
    bool preload() const { return preload_ == Preload::Yes; }

private:
    std::shared_ptr<JobQueue> jobs_;
    std::thread thread_;
    std::chrono::seconds keep_;
    Preload preload_;
};

// Starts the thread "velto-speech"; loads nothing. Throws std::system_error ("the speech thread
// starts: ...") when the thread cannot be created.
std::shared_ptr<LocalSpeech> start(std::shared_ptr<ModelSource> model_source,
                                   std::shared_ptr<const MemoryProbe> memory_probe, EngineOptions options = {});

// Sets the process-wide busy hook, called with true before and false after every job. The first
// setting stays; later ones are ignored.
void set_busy_hook(std::function<void(bool)> hook);

}  // namespace velto::speech::engine
