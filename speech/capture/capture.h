#pragma once
// Recording from one audio device into the 16 kHz mono timeline of a shared sample store. A session
// owns one thread that opens the device (within 5 s) and holds its running input stream until told
// to stop; the host's stream thread converts every block into the store. Dictation and voice edit
// open the microphone and finish the session to get the take; a meeting opens the microphone and
// the system sound with its clock, drains the store, and restarts a session whose device failed or
// moved. Gaps are padded with silence only for meetings: a microphone before its first block (which
// after a restart fills the outage), the system sound whenever it resumes after 201 ms to 30 s.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "core/audio/capture_buffer.h"
#include "core/base/runtime.h"
#include "platform/audio_host.h"
#include "speech/capture/microphone_choice.h"
#include "speech/meeting/meeting_clock.h"

namespace velto::speech::capture {

inline constexpr auto kOpenLimit = std::chrono::seconds(5);
inline constexpr auto kStopLimit = std::chrono::seconds(3);

class CaptureError {
public:
    enum class Kind { NoDevice, Device };
    static CaptureError no_device(CaptureSource source) { return CaptureError(Kind::NoDevice, source, {}); }
    static CaptureError device(std::string text) {
        return CaptureError(Kind::Device, CaptureSource::Microphone, std::move(text));
    }

    Kind kind() const { return kind_; }
    CaptureSource source() const { return source_; }
    // The audio host's text of a Device error.
    const std::string& text() const { return text_; }
    std::string display() const;

private:
    CaptureError(Kind kind, CaptureSource source, std::string text)
        : kind_(kind), source_(source), text_(std::move(text)) {}
    Kind kind_;
    CaptureSource source_;
    std::string text_;
};

// Per running stream: what the data callback needs.
struct CallbackState {
    core::base::Clock& clock;
    core::base::Clock::steady_time start;
    std::shared_ptr<core::audio::SharedCaptureBuffer> buffer;
    std::shared_ptr<speech::meeting::MeetingClock> meeting;
    std::uint32_t rate = 0;
    std::uint16_t channels = 0;
    bool first = false;
    CaptureSource source = CaptureSource::Microphone;
    std::vector<float> work;  // reused by the integer adapters
};

// One block of f32 samples into the store, padding gaps where the source and clock call for it.
void on_data(CallbackState& state, std::span<const float> block);
void on_data(CallbackState& state, std::span<const std::int16_t> block);
void on_data(CallbackState& state, std::span<const std::int32_t> block);
// The running stream failed (for example the device was unplugged).
void on_stream_error(MicrophoneChoice& mics, CaptureSource source, std::atomic<bool>& lost, const std::string& text);

// What an opened capture thread hands back.
class CaptureWorker {
public:
    struct Thread;
    CaptureWorker(std::shared_ptr<Thread> thread, std::optional<std::string> device_name)
        : thread_(std::move(thread)), device_name_(std::move(device_name)) {}
    const std::optional<std::string>& device_name() const { return device_name_; }
    // Tells the thread to drop its stream and waits up to 3 s for it to end.
    void stop(core::base::Clock& clock);

private:
    std::shared_ptr<Thread> thread_;
    std::optional<std::string> device_name_;
};

class Capture {
public:
    // Opens the device for `source` on a new capture thread with a new store. Blocks up to 5 s.
    static std::expected<std::unique_ptr<Capture>, CaptureError> open(
        std::shared_ptr<capture::MicrophoneChoice> mics, CaptureSource source,
        std::shared_ptr<speech::meeting::MeetingClock> clock = nullptr);
    // As open, filling an existing store (its converter is reset for the new device; the timeline stays).
    static std::expected<std::unique_ptr<Capture>, CaptureError> open_with(
        std::shared_ptr<capture::MicrophoneChoice> mics, CaptureSource source,
        std::shared_ptr<speech::meeting::MeetingClock> clock, std::shared_ptr<core::audio::SharedCaptureBuffer> buffer);
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    // Root mean square of the last 100 ms of `samples`, at most 1.0.
    float level() const;
    // Whether the device the source now means differs by name from the one that was opened.
    bool device_moved();
    // Reopens the same source into the same store; on failure the session is marked lost.
    std::expected<void, CaptureError> restart();
    // Ends the stream and the thread and flushes the converter. Idempotent.
    void stop();
    // Stops and hands out the whole store record, leaving a fresh one behind.
    core::audio::CaptureBuffer finish();

    bool lost() const { return lost_->load(); }
    bool stopped() const { return stopped_.load(); }
    CaptureSource source() const { return source_; }
    const std::shared_ptr<core::audio::SharedCaptureBuffer>& buffer() const { return buffer_; }
    std::optional<std::string> device_name() const;

private:
    Capture(std::shared_ptr<capture::MicrophoneChoice> mics, CaptureSource source,
            std::shared_ptr<speech::meeting::MeetingClock> clock,
            std::shared_ptr<core::audio::SharedCaptureBuffer> buffer, std::shared_ptr<std::atomic<bool>> lost,
            std::optional<CaptureWorker> worker);

    std::shared_ptr<capture::MicrophoneChoice> mics_;
    std::shared_ptr<speech::meeting::MeetingClock> clock_;
    mutable std::mutex worker_mu_;
    std::optional<CaptureWorker> worker_;
    std::shared_ptr<core::audio::SharedCaptureBuffer> buffer_;
    std::shared_ptr<std::atomic<bool>> lost_;
    std::atomic<bool> stopped_{false};
    CaptureSource source_;
};

// Duration of a finished take in milliseconds.
std::uint64_t take_duration_ms(const core::audio::CaptureBuffer& buffer);

}  // namespace velto::speech::capture
