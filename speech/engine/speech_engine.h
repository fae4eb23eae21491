#pragma once
// The one interface through which recorded speech becomes text, with its request, result and
// error records. Two engines implement it: the on-device engine (a handle to the speech-engine
// thread) and the cloud engine. A transcription's answer comes as a PendingTranscription, whose
// drop tells the engine that nobody waits any more.
#include <chrono>
#include <expected>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/stop.h"
#include "core/base/strict_json.h"
#include "core/service/error.h"

namespace velto::speech::engine {

struct TranscribeRequest {
    // 16 kHz mono samples, nominally -1.0 to 1.0.
    std::vector<float> audio;
    // Phrases of the person's dictionary that the engine should expect.
    std::vector<std::string> hints;
    // The take's language code; none means the engine finds it.
    std::optional<std::string> language;
};

struct TranscribedPart {
    std::string text;
    std::string language;
    friend bool operator==(const TranscribedPart&, const TranscribedPart&) = default;
};

struct Transcription {
    std::string text;
    std::optional<std::string> language;
    // Filled only when the take was transcribed run by run in different languages; text is then
    // the parts' texts joined with single blanks.
    std::vector<TranscribedPart> parts;
    friend bool operator==(const Transcription&, const Transcription&) = default;
};

class SpeechError {
public:
    enum class Kind { Server, ModelUnavailable, UnsupportedProcessor, Engine, Stopped };

    // Server carries the service's error, which callers classify (sign-in, consent, quota,
    // network); its payload is that error's display text.
    static SpeechError server(core::service::ApiError service_error) {
        SpeechError e{Kind::Server, service_error.display()};
        e.service_error_ = std::move(service_error);
        return e;
    }
    // A Server error known only by its text.
    static SpeechError server(std::string service_error) { return {Kind::Server, std::move(service_error)}; }
    static SpeechError model_unavailable(std::string text) { return {Kind::ModelUnavailable, std::move(text)}; }
    static SpeechError unsupported_processor() { return {Kind::UnsupportedProcessor, {}}; }
    static SpeechError engine(std::string text) { return {Kind::Engine, std::move(text)}; }
    static SpeechError stopped() { return {Kind::Stopped, {}}; }

    Kind kind() const { return kind_; }
    const std::string& payload() const { return payload_; }
    // The service's error of a Server error, when it carries one.
    const std::optional<core::service::ApiError>& service_error() const { return service_error_; }
    // What logs and messages show, e.g. "speech engine failed: ...".
    std::string display() const;
    // The kind's name, with the payload in parentheses where there is one.
    std::string debug() const;

    friend bool operator==(const SpeechError&, const SpeechError&) = default;

private:
    SpeechError(Kind kind, std::string payload) : kind_(kind), payload_(std::move(payload)) {}
    Kind kind_;
    std::string payload_;
    std::optional<core::service::ApiError> service_error_;
};

using TranscribeResult = std::expected<Transcription, SpeechError>;

// The caller's side of one transcription: the answer to come, and the caller's interest in it.
// Dropping it (or assigning over it) withdraws that interest: the engine's stop token for the job
// is requested, so a queued job is skipped and a running one stopped. Move-only; one thread uses it.
class PendingTranscription {
public:
    PendingTranscription() = default;
    // An answer whose job cannot be stopped (it is already there, or comes from a test engine);
    // implicit, so that an engine may simply return its future.
    PendingTranscription(std::future<TranscribeResult> answer) : answer_(std::move(answer)) {}
    PendingTranscription(std::future<TranscribeResult> answer, core::base::StopSource interest)
        : answer_(std::move(answer)), interest_(std::move(interest)) {}
    PendingTranscription(PendingTranscription&&) noexcept = default;
    PendingTranscription& operator=(PendingTranscription&& other) noexcept;
    PendingTranscription(const PendingTranscription&) = delete;
    PendingTranscription& operator=(const PendingTranscription&) = delete;
    ~PendingTranscription();

    bool valid() const { return answer_.valid(); }
    // Waits for the answer; a job that ended without one (or no job at all) answers Stopped.
    TranscribeResult get();
    std::future_status wait_for(std::chrono::milliseconds limit) const { return answer_.wait_for(limit); }

private:
    std::future<TranscribeResult> answer_;
    core::base::StopSource interest_{core::base::kNoStopState};
};

class SpeechEngine {
public:
    virtual ~SpeechEngine() = default;
    // Gets ready for a take that is about to be recorded; never blocks and never fails.
    virtual void prepare() = 0;
    // Dropping the pending answer abandons it: the engine skips or stops the job.
    virtual PendingTranscription transcribe(TranscribeRequest request) = 0;
    // True when the text is produced on this PC.
    virtual bool is_local() const = 0;
};

// Reads a transcription from its JSON form {text, language?, parts?}: text is required, language
// may be null or absent, parts absent means none; each part needs text and language; other keys are
// skipped; a key given twice or a value of the wrong type refuses the whole reply.
std::expected<Transcription, core::base::JsonError> transcription_from_json(std::string_view text);

}  // namespace velto::speech::engine
