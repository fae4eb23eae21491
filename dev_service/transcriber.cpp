/*
 * Turns a WAV take into text by handing its samples to a local speech engine and waiting for the
 * reply. OneModel offers the engine a single candidate file; EngineTranscriber starts the engine
 * once, keeps it, and for each take parses, checks and scales the audio before asking. A parse,
 * format or engine error comes back as a sentence in the error side of the result.
 */
#include "dev_service/transcriber.h"

#include <fmt/format.h>

#include "core/base/encoding.h"
#include "platform/memory.h"
#include "platform/wav.h"
#include "speech/engine/engine_thread.h"

namespace velto::dev_service {
namespace {

// The one model file, offered as the shipped model is (its digest taken when it is first asked for).
class OneModel final : public speech::engine::ModelSource {
public:
    explicit OneModel(std::filesystem::path path) : path_(std::move(path)) {}
    std::vector<speech::engine::ModelCandidate> candidates() override {
        // A file that cannot be hashed gives an empty list, not a candidate without a digest.
        auto digest = core::base::sha256_file(path_);
        if (!digest) return {};
        return {{path_, core::base::hex_lower(*digest), 1}};
    }
    void reject(const speech::engine::ModelCandidate&) override {}

private:
    std::filesystem::path path_;
};

class EngineTranscriber final : public Transcriber {
public:
    EngineTranscriber(const std::filesystem::path& model, std::optional<unsigned> processors)
        : engine_(speech::engine::start(
              std::make_shared<OneModel>(model), std::make_shared<const platform::SystemMemoryProbe>(),
              speech::engine::EngineOptions{nullptr, &core::base::system_clock(), std::nullopt, processors})) {}

    std::expected<std::string, std::string> transcribe(const std::vector<std::uint8_t>& bytes,
                                                       const std::string& language) override {
        auto wav = platform::parse_wav(bytes);
        if (!wav) return std::unexpected("the take is not a WAV file: " + wav.error());
        // The request below is given bare samples, without a rate or channel count, so the format
        // has to be settled here. Zero samples are refused too.
        if (wav->format.sample_rate != 16000 || wav->format.channels != 1 || wav->i16.empty())
            return std::unexpected(fmt::format("the take is not 16 kHz mono 16-bit audio ({} Hz, {} channels)",
                                               wav->format.sample_rate, wav->format.channels));
        speech::engine::TranscribeRequest request;
        request.audio.reserve(wav->i16.size());
        // Dividing by 32768 maps 16-bit samples into [-1, 1): -32768 becomes -1.0, 16384 becomes
        // 0.5 and 32767 stays just under 1.
        for (const auto s : wav->i16) request.audio.push_back(static_cast<float>(s) / 32768.0f);
        if (!language.empty()) request.language = language;
        // get() blocks the calling thread until the engine has answered.
        auto answer = engine_->transcribe(std::move(request)).get();
        if (!answer) return std::unexpected("the speech engine failed: " + answer.error().display());
        return answer->text;
    }

private:
    std::shared_ptr<speech::engine::LocalSpeech> engine_;
};

}  // namespace

std::unique_ptr<Transcriber> engine_transcriber(const std::filesystem::path& model,
                                                std::optional<unsigned> processors) {
    return std::make_unique<EngineTranscriber>(model, processors);
}

}  // namespace velto::dev_service
