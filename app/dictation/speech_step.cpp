#include "app/dictation/speech_step.h"

#include <exception>
#include <mutex>

#include "core/base/log.h"
#include "core/base/panic.h"
#include "speech/cloud/cloud_speech.h"

namespace velto::app::dictation {

namespace {

using core::service::ApiError;
using core::service::QuotaLimit;
using speech::engine::SpeechError;

constexpr std::string_view kConsentActive = "active";

TakeUi& ui_of(const DictationContext& context) { return context.ui ? *context.ui : silent_take_ui(); }

// A dictionary that cannot be loaded never fails the take: it is transcribed without one.
core::dictionary::Dictionary load_dictionary(const DictationContext& context) {
    if (!context.dictionary) return {};
    auto job = [cache = context.dictionary] { return core::dictionary::load(*cache); };
    try {
        if (context.runtime) return context.runtime->spawn_blocking(job).get();
        return job();
    } catch (const std::exception& e) {
        core::base::log_warn(kLogTarget, "dictionary not loaded, the take goes without it: {}", e.what());
    }
    return {};
}

// An engine that is not there behaves as one that stopped.
class AbsentEngine final : public speech::engine::SpeechEngine {
public:
    void prepare() override {}
    speech::engine::PendingTranscription transcribe(speech::engine::TranscribeRequest) override { return {}; }
    bool is_local() const override { return true; }
};

}  // namespace

TakeUi& silent_take_ui() {
    static TakeUi silent;
    return silent;
}

std::string_view error_key(const ApiError& error) {
    switch (error.kind) {
        case ApiError::Kind::Unauthorized: return kSignInFirstKey;
        case ApiError::Kind::ConsentRequired: return kConsentRequiredKey;
        case ApiError::Kind::QuotaExceeded:
            switch (error.limit) {
                case QuotaLimit::Monthly:
                case QuotaLimit::Once: return "error.quota";
                case QuotaLimit::Daily: return "error.quotaDaily";
                case QuotaLimit::Usage: return "error.quotaUsage";
            }
            break;
        case ApiError::Kind::RateLimited: return "error.busy";
        case ApiError::Kind::Http:
            if (error.status == 403 && error.code == "account_homed_elsewhere") return "signin.homed";
            break;
        case ApiError::Kind::Network: return "error.offline";
        case ApiError::Kind::Blocked:
            switch (error.blocked) {
                case core::service::NetworkBlock::Certificate: return "network.certificate";
                case core::service::NetworkBlock::ProxyAuth: return "network.proxyAuth";
                case core::service::NetworkBlock::Refused: return "network.refused";
            }
            break;
        default: break;
    }
    return "error.transcription";
}

std::string_view error_key(const SpeechError& error) {
    switch (error.kind()) {
        case SpeechError::Kind::Server:
            return error.service_error() ? error_key(*error.service_error()) : "error.transcription";
        case SpeechError::Kind::ModelUnavailable: return "error.speechModel";
        case SpeechError::Kind::UnsupportedProcessor: return "error.speechProcessor";
        case SpeechError::Kind::Engine:
        case SpeechError::Kind::Stopped: return "error.speechEngine";
    }
    return "error.transcription";
}

std::expected<TakeText, TakeFailure> speech_step(const DictationContext& context, std::vector<float> samples,
                                                 std::string_view person_id, std::optional<std::string> target_app) {
    if (!context.state) core::base::panic("speech step without the application state");
    state::AppState& state = *context.state;
    core::settings::Settings settings;
    {
        std::lock_guard lk(state.settings->lock);
        settings = state.settings->record;
    }
    const std::optional<std::string_view> target =
        target_app ? std::optional<std::string_view>(*target_app) : std::nullopt;

    std::optional<std::string> token;
    auto fail = [&](SpeechError error) -> std::unexpected<TakeFailure> {
        const auto& service_error = error.service_error();
        if (service_error && service_error->is_session_refused() && token) {
            ui_of(context).check_session(*token);
        } else {
            core::base::log_error(kLogTarget, "transcribe: {}", error.display());
            if (error.kind() == SpeechError::Kind::Engine) ui_of(context).report_error("velto-error:speech-engine");
        }
        std::string key(error_key(error));
        return std::unexpected(TakeFailure{std::move(key), std::move(error)});
    };

    std::expected<TakeText, SpeechError> answer;
    if (settings.speechMode == core::settings::SpeechMode::Local) {
        const core::dictionary::Dictionary dictionary = load_dictionary(context);
        AbsentEngine absent;
        speech::engine::SpeechEngine& engine = context.local_speech ? *context.local_speech : absent;
        answer = speech::dictation::transcribe_take(std::move(samples), settings.language, engine,
                                                    speech::dictation::PersonDictionary(dictionary), target,
                                                    settings.cleanup);
    } else {
        token = state.session->token_for_user(person_id);
        if (!token) return std::unexpected(TakeFailure{std::string(kSignInFirstKey), std::nullopt});
        auto consent = state.api->processing_consent(*token);
        if (!consent) return fail(SpeechError::server(std::move(consent.error())));
        if (consent->second.state != kConsentActive) return fail(SpeechError::server(ApiError::consent_required()));
        speech::cloud::CloudSpeech engine(state.api->clone(), *token);
        const core::dictionary::Dictionary none;
        answer =
            speech::dictation::transcribe_take(std::move(samples), settings.language, engine,
                                               speech::dictation::PersonDictionary(none), target, settings.cleanup);
    }
    if (!answer) return fail(std::move(answer.error()));
    return std::move(*answer);
}

}  // namespace velto::app::dictation
