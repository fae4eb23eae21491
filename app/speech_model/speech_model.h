#pragma once
// The application's speech model source: the installed update when it passes its checks, then
// the model shipped with the application, whose digest is compiled in.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "speech/engine/model_loading.h"

namespace velto::app::speech_model {

// SHA-256 (lower-case hex) of the model file this build ships, set by the build from that file;
// empty when the build ships no model.
extern const std::string_view kShippedModelSha256;

class SpeechModelSource final : public speech::engine::ModelSource {
public:
    SpeechModelSource(std::filesystem::path shipped_model, std::string public_key,
                      std::string shipped_sha256 = std::string(kShippedModelSha256));

    std::vector<core::update::ModelCandidate> candidates() override;
    void reject(const core::update::ModelCandidate& candidate) override;

    const std::filesystem::path& shipped_model() const { return shipped_model_; }
    // The folder of the shipped model file ("." when it has none).
    std::filesystem::path model_folder() const;
    const std::string& public_key() const { return public_key_; }
    // Empty: no shipped model.
    const std::string& shipped_sha256() const { return shipped_sha256_; }

private:
    std::filesystem::path shipped_model_;
    std::string public_key_;
    std::string shipped_sha256_;
};

// The version of the model the engine would use: the installed update's, 1 for a non-empty
// shipped file, none when there is no usable model.
std::optional<std::uint64_t> model_present(const SpeechModelSource& source);

}  // namespace velto::app::speech_model
