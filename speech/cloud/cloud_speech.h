#pragma once
// The cloud engine: sends a take to the service's transcription endpoint as a WAV file in a
// multipart form and returns the service's transcription.
#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <future>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/stop.h"
#include "core/service/client.h"
#include "core/service/error.h"
#include "core/transform/rewriter.h"
#include "speech/engine/speech_engine.h"

namespace velto::speech::cloud {

// A 16-bit mono PCM WAV image: the 44-byte header, then each sample clamped to -1.0..1.0, scaled
// by 32,767 and truncated toward zero (NaN gives 0).
std::vector<std::uint8_t> wav_bytes(std::span<const float> samples, std::uint32_t sample_rate);
// The 44-byte header alone for that many samples. The RIFF size stops at 4,294,967,295; the data
// size keeps its low 32 bits.
std::array<std::uint8_t, 44> wav_header(std::uint64_t sample_count, std::uint32_t sample_rate);

// One part of a multipart/form-data body.
struct FormPart {
    std::string name;
    std::string content;
    std::optional<std::string> file_name;
    std::optional<std::string> content_type;
};

// The body of a multipart/form-data request with the given boundary, parts in the order given.
std::string multipart_body(std::string_view boundary, const std::vector<FormPart>& parts);

// The language field of a transcription upload: the language trimmed of white space when that
// leaves 1 to 80 bytes, else nothing.
std::optional<std::string> form_language(std::optional<std::string_view> language);

inline constexpr std::chrono::seconds kTranscribeTimeout{180};
inline constexpr std::string_view kTranscribePath = "/v1/openai/transcribe-ad-hoc";

// The prepared upload: authorised POST with the 180-second time-out and the multipart form (the
// language part, then the take as a 16 kHz WAV file). The form is a body source that converts the
// samples as they are sent, so the take is never copied whole.
core::net::Request transcribe_request(const core::service::ApiClient& client, std::string_view token,
                                      std::vector<float> samples, std::optional<std::string_view> language);

// POST /v1/openai/transcribe-ad-hoc with the take and the language; blocks (run it off the run
// time's worker threads). A requested stop gives the request up and closes its connection.
std::expected<speech::engine::Transcription, core::service::ApiError> transcribe_with_service(
    const core::service::ApiClient& client, std::string_view token, std::vector<float> samples,
    std::optional<std::string_view> language, core::base::StopToken stop = {});

// Also rewrites a selection through the service's ask endpoint (voice edit).
class CloudSpeech final : public speech::engine::SpeechEngine, public core::transform::Rewriter {
public:
    CloudSpeech(core::service::ApiClient client, std::string token)
        : client_(std::move(client)), token_(std::move(token)) {}

    void prepare() override {}
    // The hints are dropped: the service is never told them.
    speech::engine::PendingTranscription transcribe(speech::engine::TranscribeRequest request) override;
    bool is_local() const override { return false; }
    std::expected<std::string, core::transform::TransformError> rewrite(std::string_view text,
                                                                        std::string_view instruction) const override;

    const core::service::ApiClient& client() const { return client_; }
    const std::string& token() const { return token_; }

private:
    core::service::ApiClient client_;
    std::string token_;
};

// Sends the take at 16 kHz and gives the service's transcription or its error as a Server speech
// error. The exchange runs on its own thread; dropping the pending answer gives the request up
// (its connection closes within about a second) without waiting for it.
speech::engine::PendingTranscription transcribe_in_cloud(const CloudSpeech& engine, std::vector<float> audio,
                                                         std::optional<std::string> language);

}  // namespace velto::speech::cloud
