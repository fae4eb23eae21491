/*
 * Records one audio source, microphone or system audio, into a shared sample buffer. Opening
 * starts a thread that picks the device, builds and starts the stream, reports once through a
 * result slot and then sleeps until its stop channel closes. Meanwhile the stream's callbacks turn
 * blocks into floats and append them under the buffer's lock, adding silence where the clock shows
 * a gap. A stream error sets a shared flag, and a restart swaps in a new thread that fills the
 * same buffer. Waits on a device are bounded, so a thread that hangs is detached and keeps what it
 * uses alive through shared pointers.
 */
#include "speech/capture/capture.h"

#include <cmath>
#include <system_error>

#include "core/base/log.h"
#include "core/base/stop.h"
#include "platform/process.h"

namespace velto::speech::capture {

namespace {

constexpr std::string_view kTarget = "velto_windows_lib::capture";
// Both bounds are inclusive and apply to gaps in the middle of a stream: 200 ms is taken as jitter
// and left alone, 201 to 29999 ms is filled with silence, and 30000 ms is not filled. The first
// block under a meeting clock ignores them.
constexpr std::uint64_t kPadFromMs = 201;
constexpr std::uint64_t kPadToMs = 29'999;

using core::audio::SharedCaptureBuffer;
using platform::DevicePtr;
using platform::SampleFormat;

struct Opened {
    std::shared_ptr<SharedCaptureBuffer> buffer;
    std::optional<std::string> name;
};

// The opener's side of the thread's one answer.
struct ResultSlot {
    // Guards value alone. answered is also raised when the thread's body returns, so answered
    // without a value means that the thread ended without reporting.
    std::mutex mu;
    std::optional<std::expected<Opened, CaptureError>> value;
    core::base::StopSource answered;

    void send(std::expected<Opened, CaptureError> v) {
        {
            std::lock_guard lk(mu);
            // The first answer wins; a later one is dropped.
            if (!value) value = std::move(v);
        }
        // Raised after value is stored and the lock released, so a woken opener finds the answer
        // there and can take the lock.
        answered.request_stop();
    }
};

// What a successful build leaves on the capture thread. The stream stays there for its whole life;
// buffer and name go on to the opener in Opened.
struct Built {
    std::unique_ptr<platform::Stream> stream;
    std::shared_ptr<SharedCaptureBuffer> buffer;
    std::optional<std::string> name;
};

// Opens and starts a stream on device. It runs on the capture thread, and blocks may reach the
// buffer before this returns, because the stream is already playing. A null buffer means a new
// recording; otherwise the same pointer comes back in Built, which restart relies on when it keeps
// its own buffer_.
std::expected<Built, CaptureError> build_stream(const std::shared_ptr<capture::MicrophoneChoice>& mics,
                                                const DevicePtr& device, CaptureSource source,
                                                const std::shared_ptr<speech::meeting::MeetingClock>& meeting,
                                                std::shared_ptr<SharedCaptureBuffer> buffer,
                                                const std::shared_ptr<std::atomic<bool>>& lost) {
    auto format = device->default_format();
    if (!format) return std::unexpected(CaptureError::device(format.error()));
    // The source decides the direction: a microphone needs a capture device, while system audio is
    // recorded from an output device through loopback.
    if (source == CaptureSource::Microphone && !device->is_capture())
        return std::unexpected(CaptureError::device("the device is not a capture device"));
    if (source == CaptureSource::SystemAudio && device->is_capture())
        return std::unexpected(CaptureError::device("a capture device cannot be recorded through loopback"));

    if (buffer) {
        // The lock is needed because the store is already shared with the Capture, whose level()
        // may read it at this moment.
        std::lock_guard lk(buffer->mu);
        core::audio::prepare_for_device(buffer->buffer, format->sample_rate, format->channels);
    } else {
        buffer = std::make_shared<SharedCaptureBuffer>();
        buffer->buffer = core::audio::buffer_for_device(format->sample_rate, format->channels);
    }

    core::base::Clock& clock = mics->clock();
    const auto start = clock.steady_now();
    std::optional<std::string> name;
    if (auto n = device->name()) name = std::move(*n);

    // The callback holds this state by shared pointer, so the buffer and meeting clock live as
    // long as the stream can deliver. The first flag starts true only with a meeting clock;
    // without one the opening block is not aligned unconditionally.
    auto state = std::make_shared<capture::CallbackState>(capture::CallbackState{
        clock, start, buffer, meeting, format->sample_rate, format->channels, meeting != nullptr, source, {}});
    platform::InputCallback data;
    switch (format->sample_format) {
        case SampleFormat::I16:
            data = std::function<void(std::span<const std::int16_t>)>([state](auto b) { capture::on_data(*state, b); });
            break;
        case SampleFormat::I32:
            data = std::function<void(std::span<const std::int32_t>)>([state](auto b) { capture::on_data(*state, b); });
            break;
        case SampleFormat::F32:
            data = std::function<void(std::span<const float>)>([state](auto b) { capture::on_data(*state, b); });
            break;
        default:
            return std::unexpected(CaptureError::device("unsupported sample format " +
                                                        std::string(platform::format_name(format->sample_format))));
    }
    platform::ErrorCallback on_error = [mics, source, lost](const std::string& text) {
        capture::on_stream_error(*mics, source, *lost, text);
    };

    auto stream = mics->host().build_input_stream(device, {format->channels, format->sample_rate}, std::move(data),
                                                  std::move(on_error));
    if (!stream) return std::unexpected(CaptureError::device(stream.error()));
    if (auto played = (*stream)->play(); !played) {
        stream->reset();
        return std::unexpected(CaptureError::device(played.error()));
    }
    return Built{std::move(*stream), std::move(buffer), std::move(name)};
}

// Body of the capture thread. Each path that fails to open sends an error and returns at once,
// which lets the opener join without a long wait.
void run_thread(const std::shared_ptr<capture::MicrophoneChoice>& mics, CaptureSource source, ResultSlot& slot,
                core::base::Channel<int>& stop, const std::shared_ptr<std::atomic<bool>>& lost,
                const std::shared_ptr<speech::meeting::MeetingClock>& meeting,
                const std::shared_ptr<SharedCaptureBuffer>& buffer) {
    auto device = mics->device_for(source);
    if (!device) {
        slot.send(std::unexpected(CaptureError::no_device(source)));
        return;
    }
    auto built = build_stream(mics, device, source, meeting, buffer, lost);
    // One retry, for the microphone only and only if there was a remembered pick to forget.
    // Without that condition the second lookup could run into the same failing device for nothing.
    if (!built && source == CaptureSource::Microphone && mics->forget_picked_device()) {
        core::base::log_warn(kTarget, "the picked microphone did not open ({}); looking for it again",
                             built.error().display());
        device = mics->device_for(CaptureSource::Microphone);
        if (!device) {
            slot.send(std::unexpected(CaptureError::no_device(CaptureSource::Microphone)));
            return;
        }
        built = build_stream(mics, device, source, meeting, buffer, lost);
    }
    if (!built) {
        slot.send(std::unexpected(built.error()));
        return;
    }
    slot.send(Opened{built->buffer, built->name});
    stop.recv();  // until the opener closes the channel
    // The stream is gone before the body returns, so once ended is raised the device has been let
    // go.
    built->stream.reset();
}

}  // namespace

// The opener's handle on one capture thread. The handle must be joined or detached before this is
// destroyed, since destroying a joinable std::thread terminates the process.
struct CaptureWorker::Thread {
    std::string name;
    std::thread handle;
    // Carries no values; closing it is the signal. It is shared because a detached thread may
    // still be waiting on it after this struct is gone.
    std::shared_ptr<core::base::Channel<int>> stop_channel = std::make_shared<core::base::Channel<int>>();
    core::base::StopSource ended;  // asked to stop when the thread's body has returned
};

namespace {

struct OpenedWorker {
    CaptureWorker worker;
    std::shared_ptr<SharedCaptureBuffer> buffer;  // the store the new stream fills
};

// Starts a capture thread and waits at most kOpenLimit for its answer. Three outcomes: an answer
// with a stream gives a worker, an answer with an error joins the thread, and no answer detaches
// it.
std::expected<OpenedWorker, CaptureError> open_worker(const std::shared_ptr<capture::MicrophoneChoice>& mics,
                                                      CaptureSource source,
                                                      const std::shared_ptr<speech::meeting::MeetingClock>& meeting,
                                                      const std::shared_ptr<SharedCaptureBuffer>& buffer,
                                                      const std::shared_ptr<std::atomic<bool>>& lost) {
    auto slot = std::make_shared<ResultSlot>();
    auto th = std::make_shared<CaptureWorker::Thread>();
    th->name = "velto-capture-" + std::string(source_name(source));
    try {
        // The thread captures the shared pieces it needs, not th, so it can outlive the worker.
        // slot is shared for the same reason: a late answer still has somewhere to go after the
        // opener has left.
        th->handle = std::thread([name = th->name, mics, source, slot, stop = th->stop_channel, ended = th->ended, lost,
                                  meeting, buffer]() mutable {
            platform::set_thread_name(name);
            try {
                run_thread(mics, source, *slot, *stop, lost, meeting, buffer);
            } catch (...) {
                // A failure inside the thread ends it; the opener then reports that it ended.
            }
            // Wakes the opener even when run_thread threw before sending, so it does not sit out
            // the whole limit.
            slot->answered.request_stop();
            ended.request_stop();
        });
    } catch (const std::system_error& e) {
        return std::unexpected(CaptureError::device(e.what()));
    }

    // True when the limit ran out, false when answered cut the wait short. It only selects the
    // error text below; an answer that arrives right at the limit is still used.
    const bool full_wait = mics->clock().sleep_for(kOpenLimit, slot->answered.get_token());
    std::optional<std::expected<Opened, CaptureError>> answer;
    {
        std::lock_guard lk(slot->mu);
        answer = slot->value;
    }
    if (answer && *answer) return OpenedWorker{CaptureWorker(th, (*answer)->name), (*answer)->buffer};
    if (answer) {
        th->handle.join();  // it ends right after a failed answer
        return std::unexpected(answer->error());
    }
    // No answer: the thread is left to end by itself; a stream that opens late is dropped at once.
    th->stop_channel->close();
    th->handle.detach();
    if (full_wait)
        return std::unexpected(CaptureError::device("opening the audio device took longer than " +
                                                    std::to_string(kOpenLimit.count()) + " s"));
    return std::unexpected(CaptureError::device("capture thread ended"));
}

}  // namespace

std::string CaptureError::display() const {
    if (kind_ == Kind::NoDevice)
        return source_ == CaptureSource::Microphone ? "no microphone found"
                                                    : "no speaker/headset output to record from";
    return "audio device error: " + text_;
}

// Appends one interleaved block to the buffer, first filling the time since the last samples with
// silence if needed. Blocks that arrive while the meeting is paused are dropped before the lock is
// taken.
void on_data(CallbackState& state, std::span<const float> block) {
    if (state.meeting && state.meeting->paused()) return;
    std::lock_guard lk(state.buffer->mu);
    core::audio::CaptureBuffer& buf = state.buffer->buffer;
    // Later microphone blocks skip the clock and are simply appended. System audio is checked at
    // each block.
    if (state.first || state.source == CaptureSource::SystemAudio) {
        // The max calls keep a channel count or rate of 0 from dividing by zero. 960 values in 2
        // channels are 480 frames, which at 48000 Hz last 10 ms.
        const std::uint64_t frames = block.size() / std::max<std::uint64_t>(state.channels, 1);
        const std::uint64_t block_ms = frames * 1000 / std::max<std::uint64_t>(state.rate, 1);
        std::uint64_t elapsed_ms = 0;
        const auto now = state.clock.steady_now();
        if (state.meeting) {
            elapsed_ms = state.meeting->elapsed_ms(now);
        } else if (now > state.start) {
            elapsed_ms = static_cast<std::uint64_t>(
                std::chrono::duration_cast<std::chrono::milliseconds>(now - state.start).count());
        }
        // The block has just ended, so its start lies its own length back: 1500 ms elapsed and a
        // 10 ms block give 1490. It is held at 0, as the unsigned subtraction would wrap.
        const std::uint64_t start_ms = elapsed_ms > block_ms ? elapsed_ms - block_ms : 0;
        const std::uint64_t total = buf.timeline();
        // The first block is placed at its clock time however long the gap. A restart builds a new
        // state, so in a meeting the time lost while reopening becomes silence too.
        bool pad = state.first;
        if (!pad) {
            const std::uint64_t buffered_ms = total * 1000 / core::audio::kTimelineRate;
            // With a start of 1490 ms and 1200 ms buffered the gap is 290 ms and is filled; with
            // 1400 ms buffered it is 90 ms and is left. A buffer ahead of the clock counts as no
            // gap.
            const std::uint64_t gap_ms = start_ms > buffered_ms ? start_ms - buffered_ms : 0;
            pad = gap_ms >= kPadFromMs && gap_ms <= kPadToMs;
        }
        if (pad) {
            const std::uint64_t target = start_ms * (core::audio::kTimelineRate / 1000);
            // Keeps the unsigned difference from wrapping when the buffer already reaches past the
            // target; nothing is cut in that case.
            if (target > total) {
                core::audio::reserve_more(buf.samples, target - total);
                buf.samples.insert(buf.samples.end(), target - total, 0.0f);
            }
        }
        state.first = false;
    }
    core::audio::push_samples(buf, block);
}

// Scales to floats, so 32767 becomes 1.0 and -32768 falls just below -1.0. The work vector keeps
// its capacity between blocks and is filled outside the buffer's lock, so calls on one state must
// not overlap.
void on_data(CallbackState& state, std::span<const std::int16_t> block) {
    state.work.clear();
    state.work.reserve(block.size());
    for (std::int16_t v : block) state.work.push_back(static_cast<float>(v) / 32767.0f);
    on_data(state, std::span<const float>(state.work));
}

void on_data(CallbackState& state, std::span<const std::int32_t> block) {
    state.work.clear();
    state.work.reserve(block.size());
    // The factor is about 1 / 2^31: 1073741824 becomes 0.5.
    for (std::int32_t v : block) state.work.push_back(static_cast<float>(v) * 4.656613e-10f);
    on_data(state, std::span<const float>(state.work));
}

// The pick is forgotten before lost is set, so a caller that restarts on seeing the flag already
// searches for a microphone afresh.
void on_stream_error(MicrophoneChoice& mics, CaptureSource source, std::atomic<bool>& lost, const std::string& text) {
    core::base::log_error(kTarget, "audio stream error ({}): {}", source_name(source), text);
    if (source == CaptureSource::Microphone) mics.forget_picked_device();
    lost.store(true);
}

// Ends the thread, waiting at most kStopLimit. A second call does nothing, because thread_ is
// reset at the end.
void CaptureWorker::stop(core::base::Clock& clock) {
    if (!thread_) return;
    const std::string name = thread_->name.empty() ? "capture" : thread_->name;
    thread_->stop_channel->close();
    clock.sleep_for(kStopLimit, thread_->ended.get_token());
    // Asks the flag, not the result of the wait, so a thread that ends right at the limit is still
    // joined. The join is short: raising ended is the last thing the body does.
    if (thread_->ended.stop_requested()) {
        if (thread_->handle.joinable()) thread_->handle.join();
    } else {
        if (thread_->handle.joinable()) thread_->handle.detach();
        core::base::log_warn(kTarget, "{}: the audio device did not let go in time; left to close on its own", name);
    }
    thread_.reset();
}

Capture::Capture(std::shared_ptr<capture::MicrophoneChoice> mics, CaptureSource source,
                 std::shared_ptr<speech::meeting::MeetingClock> clock, std::shared_ptr<SharedCaptureBuffer> buffer,
                 std::shared_ptr<std::atomic<bool>> lost, std::optional<CaptureWorker> worker)
    : mics_(std::move(mics)),
      clock_(std::move(clock)),
      worker_(std::move(worker)),
      buffer_(std::move(buffer)),
      lost_(std::move(lost)),
      source_(source) {}

// Does nothing more if stop() or finish() already took the worker.
Capture::~Capture() { stop(); }

std::expected<std::unique_ptr<Capture>, CaptureError> Capture::open(
    std::shared_ptr<capture::MicrophoneChoice> mics, CaptureSource source,
    std::shared_ptr<speech::meeting::MeetingClock> clock) {
    return open_with(std::move(mics), source, std::move(clock), nullptr);
}

std::expected<std::unique_ptr<Capture>, CaptureError> Capture::open_with(
    std::shared_ptr<capture::MicrophoneChoice> mics, CaptureSource source,
    std::shared_ptr<speech::meeting::MeetingClock> clock, std::shared_ptr<SharedCaptureBuffer> buffer) {
    // Made before the worker because the stream's error callback shares it and may set it as soon
    // as the stream exists.
    auto lost = std::make_shared<std::atomic<bool>>(false);
    auto opened = open_worker(mics, source, clock, buffer, lost);
    if (!opened) return std::unexpected(opened.error());
    return std::unique_ptr<Capture>(new Capture(std::move(mics), source, std::move(clock), std::move(opened->buffer),
                                                std::move(lost), std::move(opened->worker)));
}

// Root mean square of the newest 1600 samples, or of all if there are fewer, capped at 1. An empty
// buffer gives 0; samples of 0.5 and -0.5 give 0.5.
float Capture::level() const {
    std::lock_guard lk(buffer_->mu);
    const auto& s = buffer_->buffer.samples;
    const std::size_t n = std::min<std::size_t>(1600, s.size());
    if (n == 0) return 0.0f;
    double sum = 0.0;
    for (std::size_t i = s.size() - n; i < s.size(); ++i) sum += static_cast<double>(s[i]) * s[i];
    return std::min(1.0f, static_cast<float>(std::sqrt(sum / static_cast<double>(n))));
}

std::optional<std::string> Capture::device_name() const {
    std::lock_guard lk(worker_mu_);
    return worker_ ? worker_->device_name() : std::nullopt;
}

// True when the device that would be chosen now has another name than the one opened. A missing
// device or an unknown name on either side counts as not moved.
bool Capture::device_moved() {
    const auto opened = device_name();
    if (source_ == CaptureSource::Microphone) mics_->refresh_picked_device();
    const auto device = mics_->device_for(source_);
    if (!device || !opened) return false;
    const auto now = device->name();
    return now && *now != *opened;
}

// Replaces the stream and keeps the samples in the same buffer. It also returns success when the
// capture was stopped, before or during the restart.
std::expected<void, CaptureError> Capture::restart() {
    if (stopped_) return {};
    std::optional<CaptureWorker> old;
    {
        std::lock_guard lk(worker_mu_);
        // Taken out under the lock but stopped outside it, so device_name() is not blocked while
        // the device is slow to close.
        old.swap(worker_);
    }
    if (old) old->stop(mics_->clock());
    {
        std::lock_guard lk(buffer_->mu);
        core::audio::flush_converter(buffer_->buffer);
    }
    // stop() may have been called during the wait above; then no device is opened again.
    if (stopped_) return {};
    // Cleared before opening, so an error from the new stream is not wiped out. A failed open sets
    // it again, leaving the capture marked as lost.
    lost_->store(false);
    auto fresh = open_worker(mics_, source_, clock_, buffer_, lost_);
    if (!fresh) {
        lost_->store(true);
        return std::unexpected(fresh.error());
    }
    {
        std::lock_guard lk(worker_mu_);
        // stop() sets stopped_ before it takes this lock, so either it finds the new worker or
        // this check sees the flag. If another restart has already installed a worker, that one
        // stays and this one is stopped below.
        if (!stopped_ && !worker_) {
            worker_ = std::move(fresh->worker);
            return {};
        }
    }
    fresh->worker.stop(mics_->clock());
    return {};
}

void Capture::stop() {
    // Must come before the worker is taken, or a restart running alongside could install a new one
    // unnoticed.
    stopped_ = true;
    std::optional<CaptureWorker> worker;
    {
        std::lock_guard lk(worker_mu_);
        worker.swap(worker_);
    }
    if (!worker) return;
    worker->stop(mics_->clock());
    std::lock_guard lk(buffer_->mu);
    core::audio::flush_converter(buffer_->buffer);
}

core::audio::CaptureBuffer Capture::finish() {
    // Comes before the lock, since stop() locks the same buffer to flush the converter.
    stop();
    std::lock_guard lk(buffer_->mu);
    return core::audio::take(buffer_->buffer);
}

// Whole milliseconds, rounded down: a timeline one and a half times kTimelineRate long gives 1500.
std::uint64_t take_duration_ms(const core::audio::CaptureBuffer& buffer) {
    return buffer.timeline() * 1000 / core::audio::kTimelineRate;
}

}  // namespace velto::speech::capture
