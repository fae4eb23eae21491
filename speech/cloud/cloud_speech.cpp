/*
 * Uploads a take as a WAV file inside a multipart form and turns the reply into a transcription.
 * transcribe_in_cloud starts a detached thread, which builds the request, sends it and passes the
 * result back through a promise. The request body is a WavForm: it holds the bytes before and
 * after the samples ready made and converts the samples while it is being read. The size it
 * reports must therefore match what its reads deliver. wav_bytes and multipart_body produce the
 * same formats whole in memory, using the same helpers.
 */
#include "speech/cloud/cloud_speech.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <thread>

#include "core/audio/pcm16.h"
#include "core/base/encoding.h"
#include "core/base/stop.h"
#include "core/base/unicode.h"
#include "core/base/utf8.h"
#include "core/service/send.h"
#include "core/transform/ask_rewrite.h"
#include "platform/process.h"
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

// The lowest byte goes first whatever the byte order of the machine: 16,000 is 0x3e80 and is
// written as 80 3e 00 00.
void put_u32(std::uint8_t* at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>((v >> (8 * i)) & 0xff);
}

// Each sample as 16-bit little-endian PCM, two bytes per sample.
void put_samples(std::span<const float> samples, std::uint8_t* at) {
    for (float s : samples) {
        // The cast keeps the bit pattern of a negative sample, so -1 is written as ff ff.
        put_u16(at, static_cast<std::uint16_t>(core::audio::to_pcm16(s)));
        at += 2;
    }
}

// What goes before a part's content.
std::string form_part_head(std::string_view boundary, const FormPart& part) {
    std::string head = "--";
    head += boundary;
    head += "\r\nContent-Disposition: form-data; name=\"";
    head += part.name;
    head += '"';
    if (part.file_name) {
        head += "; filename=\"";
        head += *part.file_name;
        head += '"';
    }
    head += "\r\n";
    if (part.content_type) {
        head += "Content-Type: ";
        head += *part.content_type;
        head += "\r\n";
    }
    // The empty line ends the part's headers; the content must follow directly.
    head += "\r\n";
    return head;
}

// Two more hyphens after the boundary mark the end of the form. The line break that has to come
// before this delimiter is left to the caller.
std::string form_end(std::string_view boundary) { return "--" + std::string(boundary) + "--\r\n"; }

// The upload form read piece by piece: everything before the samples (the language part, the file
// part's head and the WAV header), then the samples converted to 16-bit as they are read, then
// the form's end. The take's samples are the only large thing it keeps.
class WavForm final : public core::net::BodySource {
public:
    // The head must already contain the WAV header for exactly this number of samples, since
    // nothing here checks one against the other.
    WavForm(std::string head, std::vector<float> samples, std::string tail)
        : head_(std::move(head)), samples_(std::move(samples)), tail_(std::move(tail)) {}

    std::uint64_t size() const override { return head_.size() + data_bytes() + tail_.size(); }

    // Going back to the start is enough for sending again, because reading leaves the samples
    // unconverted and in place.
    std::expected<void, std::string> rewind() override {
        at_ = 0;
        return {};
    }

    // Fills the buffer as far as it can, passing from head to samples to tail within one call
    // where there is room. A result of 0 for a non-empty buffer means the form has been read to
    // its end.
    std::expected<std::size_t, std::string> read(char* out, std::size_t out_size) override {
        auto* to = reinterpret_cast<std::uint8_t*>(out);
        std::size_t done = 0;
        const std::uint64_t data_end = head_.size() + data_bytes();
        while (done < out_size && at_ < size()) {
            if (at_ < head_.size()) {
                done += copy_from(head_, at_, to + done, out_size - done);
            } else if (at_ < data_end) {
                const std::uint64_t byte = at_ - head_.size();
                const std::size_t index = static_cast<std::size_t>(byte / 2);
                // Counts the samples that fit whole. With a 10-byte head, three samples and a
                // 15-byte buffer, the first read takes the head, two whole samples and the low
                // byte of the third. The next read starts at sample byte 5, which is odd, so it
                // delivers that sample's high byte before going on to the tail.
                const std::size_t whole = std::min<std::size_t>((out_size - done) / 2, samples_.size() - index);
                if (byte % 2 == 0 && whole > 0) {
                    put_samples(std::span(samples_).subspan(index, whole), to + done);
                    done += 2 * whole;
                    at_ += 2 * whole;
                } else {
                    // A sample split between two reads.
                    std::uint8_t pair[2];
                    put_samples(std::span(samples_).subspan(index, 1), pair);
                    to[done++] = pair[byte % 2];
                    ++at_;
                }
            } else {
                done += copy_from(tail_, at_ - data_end, to + done, out_size - done);
            }
        }
        return done;
    }

private:
    std::uint64_t data_bytes() const { return 2ull * samples_.size(); }
    // The start must lie within the text, or the subtraction would wrap. This moves the read
    // position itself, so the caller adds the result only to its own count.
    std::size_t copy_from(const std::string& text, std::uint64_t from, std::uint8_t* to, std::size_t room) {
        const std::size_t n = std::min<std::size_t>(room, text.size() - static_cast<std::size_t>(from));
        std::memcpy(to, text.data() + from, n);
        at_ += n;
        return n;
    }

    std::string head_;
    std::vector<float> samples_;
    std::string tail_;
    // Offset into the whole form, not into the current section; 64 bits wide like size().
    std::uint64_t at_ = 0;
};

std::string random_boundary() {
    std::array<std::byte, 16> bytes{};
    platform::SystemRandom random;
    if (!random.fill(bytes)) {
        // Any boundary that the content does not contain will do; the clock is enough then.
        const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
        std::memcpy(bytes.data(), &now, sizeof now);
    }
    // Each byte gives two hex digits, high half first, so 16 bytes become 32 digits and the
    // boundary is 43 characters long, within the 70 that multipart allows.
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
    // The RIFF size leaves out its own first 8 bytes, so 36 of the 44 header bytes count. One
    // second at 16 kHz has 32,000 data bytes and gives 32,036.
    const std::uint64_t riff = data_size + 36;
    put_u32(p + 4, riff > 0xffffffffull ? 0xffffffffu : static_cast<std::uint32_t>(riff));
    std::memcpy(p + 8, "WAVEfmt ", 8);
    put_u32(p + 16, 16);
    put_u16(p + 20, 1);
    put_u16(p + 22, 1);
    put_u32(p + 24, sample_rate);
    // Bytes per second: one channel of 2-byte samples, so 16,000 samples take 32,000 bytes.
    put_u32(p + 28, sample_rate * 2);
    put_u16(p + 32, 2);
    put_u16(p + 34, 16);
    std::memcpy(p + 36, "data", 4);
    put_u32(p + 40, static_cast<std::uint32_t>(data_size));
    return out;
}

std::vector<std::uint8_t> wav_bytes(std::span<const float> samples, std::uint32_t sample_rate) {
    // The full size is reserved up front because put_samples writes through a bare pointer without
    // a bounds check.
    std::vector<std::uint8_t> out(44 + 2ull * samples.size());
    const auto header = wav_header(samples.size(), sample_rate);
    std::copy(header.begin(), header.end(), out.begin());
    put_samples(samples, out.data() + 44);
    return out;
}

std::string multipart_body(std::string_view boundary, const std::vector<FormPart>& parts) {
    std::string body;
    for (const auto& part : parts) {
        body += form_part_head(boundary, part);
        body += part.content;
        // This line break belongs to the delimiter that follows, not to the content, so a receiver
        // does not count it as part of the file.
        body += "\r\n";
    }
    body += form_end(boundary);
    return body;
}

std::optional<std::string> form_language(std::optional<std::string_view> language) {
    if (!language) return std::nullopt;
    const std::string valid = core::base::lossy_utf8(*language);
    const std::string_view trimmed = core::base::trim_white(valid);
    // The limit counts bytes, not characters, so a name in a non-Latin script reaches it sooner.
    // The view points into the local string, which is why a copy is returned.
    if (trimmed.empty() || trimmed.size() > 80) return std::nullopt;
    return std::string(trimmed);
}

core::net::Request transcribe_request(const core::service::ApiClient& client, std::string_view token,
                                      std::vector<float> samples, std::optional<std::string_view> language) {
    const std::string boundary = random_boundary();
    std::string head;
    // Without a usable language the part is left out altogether rather than sent empty.
    if (auto lang = form_language(language)) {
        head = form_part_head(boundary, {"language", {}, {}, {}});
        head += *lang;
        head += "\r\n";
    }
    // The file part comes last.
    head += form_part_head(boundary, {"file", {}, std::string("dictation.wav"), std::string("audio/wav")});
    // The header needs the sample count, so it is built before the samples are moved into the
    // body. The rate is fixed, so the take must already be at 16 kHz.
    const auto header = wav_header(samples.size(), 16'000);
    head.append(header.begin(), header.end());

    auto request = client.request("POST", client.url(kTranscribePath), token);
    request.timeout(std::chrono::duration_cast<std::chrono::milliseconds>(kTranscribeTimeout));
    // The header must name the same boundary that the body uses, or the receiver cannot split the
    // form.
    request.set_header("content-type", "multipart/form-data; boundary=" + boundary);
    request.body(std::make_shared<WavForm>(std::move(head), std::move(samples), "\r\n" + form_end(boundary)));
    return request;
}

std::expected<speech::engine::Transcription, core::service::ApiError> transcribe_with_service(
    const core::service::ApiClient& client, std::string_view token, std::vector<float> samples,
    std::optional<std::string_view> language, core::base::StopToken stop) {
    auto request = transcribe_request(client, token, std::move(samples), language);
    // The stop token has to be attached before sending, because send_json blocks until the
    // exchange is over.
    request.stop_when(std::move(stop));
    return client.send_json<speech::engine::Transcription>(request);
}

speech::engine::PendingTranscription transcribe_in_cloud(const CloudSpeech& engine, std::vector<float> audio,
                                                         std::optional<std::string> language) {
    std::promise<speech::engine::TranscribeResult> promise;
    // The future is taken first, since the promise moves into the thread below.
    auto future = promise.get_future();
    core::base::StopSource interest;
    // The thread keeps its own copies of the client and token, so an abandoned answer can finish
    // after the engine object is gone; the dropped pending answer gives the request up.
    std::thread([client = engine.client(), token = engine.token(), audio = std::move(audio),
                 language = std::move(language), promise = std::move(promise), stop = interest.get_token()]() mutable {
        platform::set_thread_name("velto-cloud");
        // The language view points into the string the thread itself holds, which stays alive
        // through this blocking call.
        auto answer =
            transcribe_with_service(client, token, std::move(audio),
                                    language ? std::optional<std::string_view>(*language) : std::nullopt, stop);
        if (answer)
            promise.set_value(std::move(*answer));
        else
            promise.set_value(std::unexpected(speech::engine::SpeechError::server(std::move(answer.error()))));
    }).detach();
    // The caller receives the stop source whose token the thread holds; that pair links a dropped
    // answer to the running request.
    return speech::engine::PendingTranscription(std::move(future), std::move(interest));
}

std::expected<std::string, core::transform::TransformError> CloudSpeech::rewrite(std::string_view text,
                                                                                 std::string_view instruction) const {
    return core::transform::ask_rewrite(client_, token_, text, instruction);
}

speech::engine::PendingTranscription CloudSpeech::transcribe(speech::engine::TranscribeRequest request) {
    return speech::cloud::transcribe_in_cloud(*this, std::move(request.audio), std::move(request.language));
}

}  // namespace velto::speech::cloud
