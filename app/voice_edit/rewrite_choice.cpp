/*
 * Settles which rewriters one run may use and in what order, and turns a failed rewrite into a
 * text key for the person and a short reason for the log. The saved answers, the local model
 * lookup and the session token together fill a Rewriters value, whose order list is what permits a
 * rewriter to be tried. Where nothing may run yet, the choice ends in a question or a message, and
 * the caller gets no value.
 */
#include "app/voice_edit/rewrite_choice.h"

#include <mutex>

#include "app/dictation/speech_step.h"
#include "app/voice_edit/questions.h"
#include "core/base/panic.h"
#include "core/settings/accounts.h"

namespace velto::app::voice_edit {

namespace {

using core::service::ApiError;
using core::transform::TransformError;

// Hands the question to ask_question before the event and the home page, so whatever reacts to
// them comes after it.
void ask(const EditFlow& flow, Question question, const std::string& person_id) {
    ask_question(question, person_id);
    auto& ui = flow.show();
    ui.emit("pending-changed");
    ui.refresh_tray();
    ui.show_home();
    ui.show_message(question == Question::Local ? "voiceEdit.localQuestion" : "voiceEdit.cloudQuestion");
}

}  // namespace

std::string_view kind_name(RewriterKind kind) { return kind == RewriterKind::Local ? "Local" : "Cloud"; }

// Only kinds whose optional is filled may be asked for, or this panics; choose_rewriters keeps to
// that by filling the member before it puts the kind in the order. The reference points into this
// object, which must outlive its use.
const core::transform::Rewriter& Rewriters::of(RewriterKind kind) const {
    if (kind == RewriterKind::Local && local) return *local;
    if (kind == RewriterKind::Cloud && cloud) return *cloud;
    core::base::panic("a rewriter in the order that was not made");
}

std::optional<Rewriters> choose_rewriters(const EditFlow& flow, const std::string& person_id) {
    state::AppState& state = flow.app();
    core::settings::VoiceEditAnswers answers;
    {
        std::lock_guard lock(state.settings->lock);
        answers = core::settings::voice_edit_answers_for(state.settings->record, person_id);
    }
    Rewriters chosen;
    if (auto local = core::transform::find_local_model(flow.local_server)) {
        // An unanswered local question ends the run even when the cloud is already allowed. A
        // person who declined (local false, local_answered true) passes both checks and goes on to
        // the cloud.
        if (!answers.local && !answers.local_answered) {
            ask(flow, Question::Local, person_id);
            return std::nullopt;
        }
        if (answers.local) {
            chosen.local = std::move(*local);
            chosen.order.push_back(RewriterKind::Local);
        }
    }
    chosen.token = state.session->token_for_user(person_id);
    if (chosen.token) {
        // The cloud rewriter is built whenever there is a token, allowed or not. Permission lies
        // in the order alone, so a filled optional must not be taken as leave to use it.
        chosen.cloud.emplace(state.api->clone(), *chosen.token);
        if (answers.cloud) chosen.order.push_back(RewriterKind::Cloud);
    }
    // Nothing is allowed at this point. With a token and no answer about the cloud, the person is
    // asked; without a token, or after a refusal, the run ends with the no-model message. An
    // allowed local model keeps the order filled, so the cloud question does not come up then.
    if (chosen.order.empty()) {
        if (chosen.token && !answers.cloud && !answers.cloud_answered) {
            ask(flow, Question::Cloud, person_id);
        } else {
            flow.show().show_message("voiceEdit.noModel");
        }
        return std::nullopt;
    }
    return chosen;
}

std::string_view error_key(const TransformError& error) {
    switch (error.kind) {
        case TransformError::Kind::NothingToRewrite: return "voiceEdit.nothingSelected";
        case TransformError::Kind::TooLong: return "voiceEdit.tooLong";
        case TransformError::Kind::NoModel: return "voiceEdit.noModel";
        case TransformError::Kind::Rejected: return "voiceEdit.unusable";
        case TransformError::Kind::LocalFailed: return "voiceEdit.failed";
        // Only this kind leaves the switch, so the cloud error is looked at just for failures that
        // carry one.
        case TransformError::Kind::Cloud: break;
    }
    const ApiError& e = error.cloud;
    switch (e.kind) {
        case ApiError::Kind::Http:
            // Among HTTP failures only 403 gets a text of its own: status 500 gives
            // "voiceEdit.failed", while 403 with a different code, or with none, gives
            // "voiceEdit.notAllowed".
            if (e.status != 403) return "voiceEdit.failed";
            return e.code == "account_homed_elsewhere" ? "signin.homed" : "voiceEdit.notAllowed";
        case ApiError::Kind::Unauthorized:
        case ApiError::Kind::ConsentRequired:
        case ApiError::Kind::QuotaExceeded:
        case ApiError::Kind::RateLimited:
        case ApiError::Kind::Network:
        case ApiError::Kind::Blocked: return dictation::error_key(e);  // the keys dictation shows too
        default: return "voiceEdit.failed";
    }
}

std::string failure_reason(const TransformError& error) {
    if (error.kind != TransformError::Kind::Cloud) return error.display();
    const ApiError& e = error.cloud;
    switch (e.kind) {
        // A reply without an error code is logged as "cloud error", the same words as the default
        // case.
        case ApiError::Kind::Http: return "cloud " + e.code.value_or("error");
        case ApiError::Kind::Network: return "cloud offline";
        case ApiError::Kind::Blocked: return "cloud blocked";
        case ApiError::Kind::Decode: return "cloud unreadable answer";
        default: return "cloud error";
    }
}

}  // namespace velto::app::voice_edit
