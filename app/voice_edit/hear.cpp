#include "app/voice_edit/hear.h"

#include <algorithm>
#include <mutex>

#include "app/dictation/speech_step.h"
#include "app/dictation/take_queries.h"
#include "core/base/log.h"
#include "core/voice_edit/request.h"
#include "speech/cloud/cloud_speech.h"

namespace velto::app::voice_edit {

namespace {

using core::service::ApiError;
using speech::engine::SpeechError;
using speech::engine::TranscribeResult;

constexpr std::string_view kConsentActive = "active";

// The instruction's text through the engine the settings choose; `token` is the one used.
TranscribeResult transcribe(const EditFlow& flow, const EditTake& take, std::vector<float> samples,
                            std::optional<std::string>& token, bool& shown_sign_in) {
    state::AppState& state = flow.app();
    core::settings::SpeechMode mode;
    {
        std::lock_guard lock(state.settings->lock);
        mode = state.settings->record.speechMode;
    }
    speech::engine::TranscribeRequest request{std::move(samples), {}, std::nullopt};
    if (mode == core::settings::SpeechMode::Local) {
        if (!flow.local_speech) return std::unexpected(SpeechError::stopped());
        return flow.local_speech->transcribe(std::move(request)).get();
    }
    token = state.session->token_for_user(take.person_id);
    if (!token) {
        shown_sign_in = true;
        return std::unexpected(SpeechError::stopped());
    }
    auto consent = state.api->processing_consent(*token);
    if (!consent) return std::unexpected(SpeechError::server(std::move(consent.error())));
    if (consent->second.state != kConsentActive)
        return std::unexpected(SpeechError::server(ApiError::consent_required()));
    speech::cloud::CloudSpeech engine(state.api->clone(), *token);
    return engine.transcribe(std::move(request)).get();
}

bool starts_session_check(const SpeechError& error) {
    const auto& e = error.service_error();
    if (!e) return false;
    return e->kind == ApiError::Kind::Unauthorized ||
           (e->kind == ApiError::Kind::Http && e->status == 403 && e->code == "account_homed_elsewhere");
}

}  // namespace

std::optional<Heard> hear_and_select(const EditFlow& flow, EditTake& take) {
    auto& ui = flow.show();
    auto buffer = take.capture->finish();
    if (take.shown) ui.cue(speech::sound::Tone::Stop);
    if (buffer.timeline() < kShortestInstruction) {
        ui.hide();
        return std::nullopt;
    }
    if (buffer.peak < kSilentPeak) {
        const bool all_zero =
            !buffer.samples.empty() && std::ranges::all_of(buffer.samples, [](float s) { return s == 0.0f; });
        ui.show_message(all_zero ? "error.micPrivacy" : "dictation.noSound");
        return std::nullopt;
    }
    ui.show_working("voiceEdit.understanding");

    std::optional<std::string> token;
    bool sign_in_first = false;
    auto heard = transcribe(flow, take, std::move(buffer.samples), token, sign_in_first);
    if (sign_in_first) {
        ui.show_message(dictation::kSignInFirstKey);
        return std::nullopt;
    }
    if (!heard) {
        if (token && starts_session_check(heard.error())) ui.check_session(*token);
        core::base::log_warn(kLogTarget, "voice edit: the instruction was not understood: {}", heard.error().display());
        ui.show_message(dictation::error_key(heard.error()));
        return std::nullopt;
    }
    auto request = core::voice_edit::clean_request(heard->text);
    if (!request) {
        ui.show_message(notice_key(VoiceEditNotice::DidNotHear));
        return std::nullopt;
    }
    if (!dictation::is_signed_in_as(*flow.app().session, take.person_id)) {
        ui.hide();
        return std::nullopt;
    }

    platform::FocusedText read;
    if (take.selection_read.valid()) read = take.selection_read.get();
    SelectionPick pick;
    {
        // The clipboard copy must not meet a dictation's paste.
        auto guard = flow.take_lock ? std::unique_lock(*flow.take_lock) : std::unique_lock<std::mutex>();
        pick = pick_selection(paste::PasteContext{*flow.desktop, flow.time(), *flow.mark}, read, take.target_window);
    }
    auto picked = selection_outcome(std::move(pick));
    if (!picked) {
        ui.show_message(notice_key(picked.error()));
        return std::nullopt;
    }
    return Heard{std::move(*request), std::move(picked->text), picked->source};
}

}  // namespace velto::app::voice_edit
