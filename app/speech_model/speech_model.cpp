#include "app/speech_model/speech_model.h"

#include "core/base/log.h"
#include "core/update/model_update.h"

namespace velto::app::speech_model {
namespace fs = std::filesystem;
namespace {
constexpr std::string_view kTarget = "velto_windows_lib::speech_model";
constexpr std::uint64_t kShippedVersion = 1;
}  // namespace

// Filled by the build from the model file it ships (VELTO_SHIPPED_MODEL); empty when it ships none.
const std::string_view kShippedModelSha256 = VELTO_SHIPPED_MODEL_SHA256;

SpeechModelSource::SpeechModelSource(fs::path shipped_model, std::string public_key, std::string shipped_sha256)
    : shipped_model_(std::move(shipped_model)),
      public_key_(std::move(public_key)),
      shipped_sha256_(std::move(shipped_sha256)) {}

fs::path SpeechModelSource::model_folder() const {
    const fs::path parent = shipped_model_.parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

std::vector<core::update::ModelCandidate> SpeechModelSource::candidates() {
    std::vector<core::update::ModelCandidate> out;
    if (auto update = core::update::check_installed(model_folder(), public_key_, kShippedVersion))
        out.push_back(std::move(*update));
    // A build that ships no model has no digest to prove a file by: nothing there is loaded.
    if (!shipped_sha256_.empty()) out.push_back({shipped_model_, shipped_sha256_, kShippedVersion});
    return out;
}

void SpeechModelSource::reject(const core::update::ModelCandidate& candidate) {
    // The shipped model is never dropped.
    if (candidate.path == shipped_model_) return;
    core::base::log_warn(kTarget, "speech model version {}, dropped; the one from the installer is used",
                         candidate.version);
    core::update::reject(model_folder(), candidate.version);
}

std::optional<std::uint64_t> model_present(const SpeechModelSource& source) {
    if (auto update = core::update::check_installed(source.model_folder(), source.public_key(), kShippedVersion))
        return update->version;
    if (source.shipped_sha256().empty()) return std::nullopt;
    std::error_code ec;
    const auto status = fs::status(source.shipped_model(), ec);
    if (ec || !fs::is_regular_file(status)) return std::nullopt;
    const auto size = fs::file_size(source.shipped_model(), ec);
    if (ec || size == 0) return std::nullopt;
    return kShippedVersion;
}

}  // namespace velto::app::speech_model
