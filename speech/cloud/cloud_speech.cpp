#include "speech/cloud/cloud_speech.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <thread>

#include "core/base/encoding.h"
#include "core/base/unicode.h"
#include "core/base/utf8.h"
#include "core/service/send.h"
#include "platform/random.h"

namespace velto::core::service {

// The service's transcription answer is read by the speech engine's own strict reader.
template <>
struct JsonRead<speech::engine::Transcription> {
    static std::expected<speech::engine::Transcription, core::base::JsonError> from_text(std::string_view text) {
        return speech::engine::transcription_from_json(text);
    }
};

}  // namespace velto::core::service

namespace velto::speech::cloud {

namespace {

void put_u16(std::uint8_t* at, std::uint16_t v) {
    at[0] = static_cast<std::uint8_t>(v & 0xff);
    at[1] = static_cast<std::uint8_t>(v >> 8);
}

void put_u32(std::uint8_t* at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>((v >> (8 * i)) & 0xff);
}

std::int16_t to_i16(float sample) {
    if (std::isnan(sample)) return 0;
    const float clamped = std::clamp(sample, -1.0f, 1.0f);
    const float scaled = std::clamp(clamped * 32767.0f, -32768.0f, 32767.0f);
    return static_cast<std::int16_t>(std::trunc(scaled));
}

std::string random_boundary() {
    std::array<std::byte, 16> bytes{};
    platform::SystemRandom random;
    if (!random.fill(bytes)) {
        // Any boundary that the content does not contain will do; the clock is enough then.
        const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
        std::memcpy(bytes.data(), &now, sizeof now);
    }
    std::string hex;
    static constexpr char digits[] = "0123456789abcdef";
    for (auto b : bytes) {
        hex.push_back(digits[std::to_integer<unsigned>(b) >> 4]);
        hex.push_back(digits[std::to_integer<unsigned>(b) & 0xf]);
    }
    return "velto-form-" + hex;
}

}  // namespace

std::array<std::uint8_t, 44> wav_header(std::uint64_t sample_count, std::uint32_t sample_rate) {
    std::array<std::uint8_t, 44> out{};
    std::uint8_t* p = out.data();
    const std::uint64_t data_size = 2 * sample_count;
    std::memcpy(p, "RIFF", 4);
    const std::uint64_t riff = data_size + 36;
    put_u32(p + 4, riff > 0xffffffffull ? 0xffffffffu : static_cast<std::uint32_t>(riff));
    std::memcpy(p + 8, "WAVEfmt ", 8);
    put_u32(p + 16, 16);
    put_u16(p + 20, 1);
    put_u16(p + 22, 1);
    put_u32(p + 24, sample_rate);
    put_u32(p + 28, sample_rate * 2);
    put_u16(p + 32, 2);
    put_u16(p + 34, 16);
    std::memcpy(p + 36, "data", 4);
    put_u32(p + 40, static_cast<std::uint32_t>(data_size));
    return out;
}

std::vector<std::uint8_t> wav_bytes(std::span<const float> samples, std::uint32_t sample_rate) {
    std::vector<std::uint8_t> out(44 + 2ull * samples.size());
    const auto header = wav_header(samples.size(), sample_rate);
    std::copy(header.begin(), header.end(), out.begin());
    std::uint8_t* at = out.data() + 44;
    for (float s : samples) {
        put_u16(at, static_cast<std::uint16_t>(to_i16(s)));
        at += 2;
    }
    return out;
}

std::string multipart_body(std::string_view boundary, const std::vector<FormPart>& parts) {
    std::string body;
    for (const auto& part : parts) {
        body += "--";
        body += boundary;
        body += "\r\nContent-Disposition: form-data; name=\"";
        body += part.name;
        body += '"';
        if (part.file_name) {
            body += "; filename=\"";
            body += *part.file_name;
            body += '"';
        }
        body += "\r\n";
        if (part.content_type) {
            body += "Content-Type: ";
            body += *part.content_type;
            body += "\r\n";
        }
        body += "\r\n";
        body += part.content;
        body += "\r\n";
    }
    body += "--";
    body += boundary;
    body += "--\r\n";
    return body;
}

std::optional<std::string> form_language(std::optional<std::string_view> language) {
    if (!language) return std::nullopt;
    const std::string valid = core::base::lossy_utf8(*language);
    const std::string_view trimmed = core::base::trim_white(valid);
    if (trimmed.empty() || trimmed.size() > 80) return std::nullopt;
    return std::string(trimmed);
}

core::net::Request transcribe_request(const core::service::ApiClient& client, std::string_view token,
                                      std::vector<std::uint8_t> wav, std::optional<std::string_view> language) {
    std::vector<FormPart> parts;
    if (auto lang = form_language(language)) parts.push_back({"language", std::move(*lang), {}, {}});
    parts.push_back(
        {"file", std::string(wav.begin(), wav.end()), std::string("dictation.wav"), std::string("audio/wav")});
    wav.clear();
    wav.shrink_to_fit();

    const std::string boundary = random_boundary();
    auto request = client.request("POST", client.url(kTranscribePath), token);
    request.timeout(std::chrono::duration_cast<std::chrono::milliseconds>(kTranscribeTimeout));
    request.set_header("content-type", "multipart/form-data; boundary=" + boundary);
    request.body(multipart_body(boundary, parts));
    return request;
}

std::expected<speech::engine::Transcription, core::service::ApiError> transcribe_with_service(
    const core::service::ApiClient& client, std::string_view token, std::vector<std::uint8_t> wav,
    std::optional<std::string_view> language) {
    return client.send_json<speech::engine::Transcription>(transcribe_request(client, token, std::move(wav), language));
}

speech::engine::PendingTranscription transcribe_in_cloud(const CloudSpeech& engine, std::vector<float> audio,
                                                         std::optional<std::string> language) {
    std::promise<speech::engine::TranscribeResult> promise;
    auto future = promise.get_future();
    // The thread keeps its own copies of the client and token, so an abandoned answer can finish
    // after the engine object is gone.
    std::thread([client = engine.client(), token = engine.token(), audio = std::move(audio),
                 language = std::move(language), promise = std::move(promise)]() mutable {
        auto wav = wav_bytes(audio, 16'000);
        audio = {};
        auto answer = transcribe_with_service(client, token, std::move(wav),
                                              language ? std::optional<std::string_view>(*language) : std::nullopt);
        if (answer)
            promise.set_value(std::move(*answer));
        else
            promise.set_value(std::unexpected(speech::engine::SpeechError::server(std::move(answer.error()))));
    }).detach();
    return future;
}

speech::engine::PendingTranscription CloudSpeech::transcribe(speech::engine::TranscribeRequest request) {
    return speech::cloud::transcribe_in_cloud(*this, std::move(request.audio), std::move(request.language));
}

}  // namespace velto::speech::cloud
