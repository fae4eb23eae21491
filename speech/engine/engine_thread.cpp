#include "speech/engine/engine_thread.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <variant>

#include "core/base/log.h"
#include "core/base/stop.h"
#include "platform/process.h"
#include "speech/engine/run_transcription.h"

namespace velto::speech::engine {

namespace {

constexpr std::string_view kTarget = "velto_speech";
constexpr std::uint64_t kEightGiB = 8'589'934'592;
constexpr std::uint64_t kOneGiB = 1'073'741'824;
constexpr std::chrono::seconds kKeepLong{7'200};
constexpr std::chrono::seconds kKeepShort{120};
constexpr std::chrono::seconds kKeepLowMemory{30};
constexpr std::chrono::seconds kIdleWake{15};

struct PrepareJob {};
struct TranscribeJob {
    TranscribeRequest request;
    std::promise<TranscribeResult> reply;
    // Requested when the caller drops its pending answer.
    core::base::StopToken abandoned;
};
using SpeechJob = std::variant<PrepareJob, TranscribeJob>;

struct BusyHook {
    std::mutex mu;
    std::function<void(bool)> hook;
};
BusyHook& busy_hook() {
    static BusyHook slot;
    return slot;
}
void call_busy_hook(bool busy) {
    auto& slot = busy_hook();
    std::function<void(bool)> hook;
    {
        std::lock_guard lk(slot.mu);
        hook = slot.hook;
    }
    if (hook) hook(busy);
}

}  // namespace

// The unbounded first-in first-out queue between the handles and the thread. The thread's timed
// wait goes through the clock, so a test clock decides when an idle wait ends.
class JobQueue {
public:
    enum class Wait { Job, Timeout, Closed };

    bool send(SpeechJob job) {
        std::lock_guard lk(mu_);
        if (closed_) return false;
        jobs_.push_back(std::move(job));
        if (waking_) waking_->request_stop();
        cv_.notify_one();
        return true;
    }

    // The last handle is going: no job is taken any more, the queued ones answer Stopped and the
    // running one is asked to stop.
    void shut_down() {
        std::deque<SpeechJob> left;
        {
            std::lock_guard lk(mu_);
            closed_ = true;
            left.swap(jobs_);
            if (waking_) waking_->request_stop();
            cv_.notify_all();
        }
        stopping_.request_stop();
        for (auto& job : left) {
            if (auto* t = std::get_if<TranscribeJob>(&job)) t->reply.set_value(std::unexpected(SpeechError::stopped()));
        }
    }

    // Requested once the queue shuts down.
    core::base::StopToken stopping() const { return stopping_.get_token(); }

    // Whether a take waits in the queue.
    bool take_waiting() {
        std::lock_guard lk(mu_);
        return std::any_of(jobs_.begin(), jobs_.end(),
                           [](const SpeechJob& job) { return std::holds_alternative<TranscribeJob>(job); });
    }

    // The next job, waiting without limit when limit is none.
    Wait next(core::base::Clock& clock, std::optional<std::chrono::milliseconds> limit, std::optional<SpeechJob>& out) {
        std::unique_lock lk(mu_);
        if (!limit) {
            cv_.wait(lk, [&] { return !jobs_.empty() || closed_; });
        } else if (jobs_.empty() && !closed_) {
            core::base::StopSource wake;
            waking_ = wake;
            lk.unlock();
            clock.sleep_for(*limit, wake.get_token());
            lk.lock();
            waking_.reset();
        }
        if (!jobs_.empty()) {
            out.emplace(std::move(jobs_.front()));
            jobs_.pop_front();
            return Wait::Job;
        }
        return closed_ ? Wait::Closed : Wait::Timeout;
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<SpeechJob> jobs_;
    bool closed_ = false;
    std::optional<core::base::StopSource> waking_;
    core::base::StopSource stopping_;
};

namespace {

void run_job(EngineState& st, SpeechJob& job, JobQueue& jobs, core::base::Clock& clock) {
    const core::base::StopToken stopping = jobs.stopping();
    if (std::holds_alternative<PrepareJob>(job)) {
        // A take begins to be recorded: its transcription reads how busy the processors were
        // meanwhile. Loading ahead of it warms the library up, unless a take came in meanwhile.
        st.meter.mark();
        if (auto engine = load_engine(st, [&jobs] { return jobs.take_waiting(); }); !engine)
            core::base::log_warn(kTarget, "speech engine not ready: {}", engine.error().display());
        return;
    }
    auto& t = std::get<TranscribeJob>(job);
    // The job stops when its caller goes or the engine shuts down, whichever comes first.
    core::base::StopSource stop;
    const core::base::StopCallback on_abandoned(t.abandoned, [&stop] { stop.request_stop(); });
    const core::base::StopCallback on_stopping(stopping, [&stop] { stop.request_stop(); });
    TranscribeResult answer = [&]() -> TranscribeResult {
        if (stop.stop_requested()) return std::unexpected(SpeechError::stopped());
        // This take is the first transcription of a fresh load: no warm-up before it.
        auto engine = load_engine(st, [] { return true; });
        if (!engine) return std::unexpected(engine.error());
        LoadedEngine& loaded = **engine;
        const int most = loaded.threads;
        const auto free = st.meter.free_since_mark();
        loaded.threads = threads_for_take(most, free);
        if (loaded.threads < most)
            core::base::log_info(kTarget, "speech engine: {} of {} threads for this take, {:.1f} processors were free",
                                 loaded.threads, most, *free);
        auto done = run_transcription(loaded, t.request, clock, stop.get_token());
        loaded.threads = most;
        return done;
    }();
    st.meter.mark();
    if (t.abandoned.stop_requested()) core::base::log_info(kTarget, "transcription stopped: nobody waits for it");
    // When the caller has gone away the answer is simply dropped.
    t.reply.set_value(std::move(answer));
}

void run_engine(std::shared_ptr<JobQueue> jobs, std::chrono::seconds keep, std::shared_ptr<const MemoryProbe> probe,
                EngineState st) {
    core::base::Clock& clock = *st.clock;
    auto last_job_ended = clock.steady_now();
    for (;;) {
        std::optional<SpeechJob> job;
        const auto limit = st.engine ? std::optional<std::chrono::milliseconds>(kIdleWake) : std::nullopt;
        const auto wait = jobs->next(clock, limit, job);
        if (wait == JobQueue::Wait::Closed) break;
        if (wait == JobQueue::Wait::Timeout) {
            const auto now = clock.steady_now();
            const auto elapsed =
                now > last_job_ended ? now - last_job_ended : core::base::Clock::steady_time::duration{};
            const auto status = probe->memory_status();
            std::chrono::milliseconds let_go_after = keep;
            if (status && status->available_bytes < kOneGiB)
                let_go_after = std::min<std::chrono::milliseconds>(keep, kKeepLowMemory);
            if (elapsed >= let_go_after) {
                core::base::log_info(kTarget, "speech engine let go after {} s unused, {} MB of memory free",
                                     std::chrono::duration_cast<std::chrono::seconds>(elapsed).count(),
                                     status ? status->available_bytes / 1'048'576 : 0);
                st.engine.reset();
            }
            continue;
        }

        if (const auto* t = std::get_if<TranscribeJob>(&*job); t && t->abandoned.stop_requested()) {
            core::base::log_info(kTarget, "transcription skipped: nobody waits for it");
            continue;
        }
        call_busy_hook(true);
        try {
            run_job(st, *job, *jobs, clock);
            call_busy_hook(false);
        } catch (...) {
            // A C++ exception out of loading or transcription: that caller hears Stopped and the
            // model is loaded afresh for the next job. A fault inside ggml that aborts the process
            // cannot be caught here or anywhere else.
            call_busy_hook(false);
            core::base::log_error(kTarget, "speech engine panicked; it is loaded again for the next take");
            st.engine.reset();
            if (auto* t = std::get_if<TranscribeJob>(&*job)) {
                try {
                    t->reply.set_value(std::unexpected(SpeechError::stopped()));
                } catch (const std::future_error&) {
                    // Already answered before the failure.
                }
            }
        }
        last_job_ended = clock.steady_now();
    }
    st.engine.reset();
}

}  // namespace

LocalSpeech::LocalSpeech(std::shared_ptr<JobQueue> jobs, std::thread thread, std::chrono::seconds keep, Preload preload)
    : jobs_(std::move(jobs)), thread_(std::move(thread)), keep_(keep), preload_(preload) {}

LocalSpeech::~LocalSpeech() {
    jobs_->shut_down();
    if (!thread_.joinable()) return;
    if (thread_.get_id() == std::this_thread::get_id()) {
        thread_.detach();
    } else {
        thread_.join();
    }
}

void LocalSpeech::prepare() { jobs_->send(PrepareJob{}); }

PendingTranscription LocalSpeech::transcribe(TranscribeRequest request) {
    std::promise<TranscribeResult> reply;
    auto answer = reply.get_future();
    core::base::StopSource interest;
    if (!jobs_->send(TranscribeJob{std::move(request), std::move(reply), interest.get_token()})) {
        std::promise<TranscribeResult> stopped;
        stopped.set_value(std::unexpected(SpeechError::stopped()));
        return stopped.get_future();
    }
    return PendingTranscription(std::move(answer), std::move(interest));
}

void set_busy_hook(std::function<void(bool)> hook) {
    auto& slot = busy_hook();
    std::lock_guard lk(slot.mu);
    if (!slot.hook) slot.hook = std::move(hook);
}

std::shared_ptr<LocalSpeech> start(std::shared_ptr<ModelSource> model_source,
                                   std::shared_ptr<const MemoryProbe> memory_probe, EngineOptions options) {
    std::chrono::seconds keep = kKeepLong;
    auto preload = LocalSpeech::Preload::Yes;
    if (const auto status = memory_probe->memory_status(); status && status->total_bytes <= kEightGiB) {
        keep = kKeepShort;
        preload = LocalSpeech::Preload::No;
    }
    auto jobs = std::make_shared<JobQueue>();

    EngineState st;
    st.source = std::move(model_source);
    st.library = options.library ? std::move(options.library) : whisper_library();
    st.clock = options.clock;
    if (options.processor) st.processor = *options.processor;
    if (options.processors) st.processors = *options.processors;
    if (options.processor_times) st.meter = ProcessorMeter(std::move(*options.processor_times));

    std::thread thread;
    try {
        thread = std::thread([jobs, keep, probe = std::move(memory_probe), st = std::move(st)]() mutable {
            platform::set_thread_name("velto-speech");
            run_engine(std::move(jobs), keep, std::move(probe), std::move(st));
        });
    } catch (const std::system_error& e) {
        throw std::system_error(e.code(), "the speech thread starts");
    }
    return std::make_shared<LocalSpeech>(std::move(jobs), std::move(thread), keep, preload);
}

}  // namespace velto::speech::engine
