/*
 * Carries one edit through its steps: claim the running flag, hear the request and the selection,
 * choose rewriters, rewrite, check the answer, put it back. Each step can end the run early, and
 * put_back comes last, so an edit that stops before it has replaced nothing. The rewriters are
 * tried in the order chosen for the person, and only the last error reaches the caller.
 */
#include "app/voice_edit/run.h"

#include "app/errors/error_kinds.h"
#include "app/voice_edit/hear.h"
#include "app/voice_edit/put_back.h"
#include "core/base/log.h"
#include "core/base/unicode.h"
#include "core/transform/rewriter.h"
#include "core/voice_edit/answer_checks.h"
#include "core/voice_edit/request.h"

namespace velto::app::voice_edit {

namespace {

using core::transform::TransformError;

errors::EditEngine engine_of(RewriterKind kind) {
    return kind == RewriterKind::Local ? errors::EditEngine::Local : errors::EditEngine::Cloud;
}

// Clears the running flag when the run that set it ends.
struct RunningClaim {
    ~RunningClaim() { voice_edit_running().store(false); }
};

}  // namespace

// Returns at the first success. If Local fails and Cloud succeeds, the local error is only logged;
// if both fail, the cloud error is returned. An empty order gives NoModel, the starting value.
std::expected<std::string, TransformError> rewrite_in_turn(const EditFlow& flow, const Rewriters& rewriters,
                                                           const std::string& selection,
                                                           const std::string& instruction) {
    TransformError last = TransformError::of(TransformError::Kind::NoModel);
    for (const auto kind : rewriters.order) {
        flow.show().show_working(kind == RewriterKind::Local ? "voiceEdit.rewriting" : "voiceEdit.rewritingCloud");
        auto text = core::transform::rewrite_selection(rewriters.of(kind), selection, instruction);
        if (text) {
            errors::error_log::voice_edit_rewritten(engine_of(kind), core::base::char_count(*text));
            return text;
        }
        errors::error_log::voice_edit_no_rewrite(engine_of(kind), failure_reason(text.error()));
        last = std::move(text.error());
    }
    return std::unexpected(std::move(last));
}

void run(const EditFlow& flow, EditTake take) {
    bool expected = false;
    // Compares and sets in one step, so of two runs starting together just one turns the flag from
    // false to true.
    if (!voice_edit_running().compare_exchange_strong(expected, true)) {
        // Another run works: this one's recording is dropped unheard.
        take.capture->stop();
        return;
    }
    // Must stand after the successful claim: made earlier, its destructor would clear the other
    // run's flag on the early return. From here on, every return releases the flag.
    RunningClaim claim;
    auto& ui = flow.show();
    auto heard = hear_and_select(flow, take);
    if (!heard) return;
    auto rewriters = choose_rewriters(flow, take.person_id);
    // No message is added here, because choose_rewriters has already shown its question or
    // message.
    if (!rewriters) return;
    const auto instruction = core::voice_edit::build_instruction(heard->request);
    auto answer = rewrite_in_turn(flow, *rewriters, heard->selection, instruction);
    if (!answer) {
        const auto& error = answer.error();
        // A refused session is passed on with the very token the cloud rewriter was built from.
        // The person still gets the error text afterwards.
        if (error.kind == TransformError::Kind::Cloud && error.cloud.is_session_refused() && rewriters->token)
            ui.check_session(*rewriters->token);
        return ui.show_message(error_key(error));
    }
    // Compared before the other checks, so an answer that changes nothing ends with a notice and
    // no paste.
    if (core::voice_edit::same_text(heard->selection, *answer)) return ui.show_notice("voiceEdit.unchanged");
    switch (core::voice_edit::check_answer(heard->selection, *answer, heard->request)) {
        case core::voice_edit::AnswerCheck::ChangedAddress:
            return ui.show_message(notice_key(VoiceEditNotice::ChangedAddress));
        case core::voice_edit::AnswerCheck::AddedEmoji: return ui.show_message(notice_key(VoiceEditNotice::AddedEmoji));
        case core::voice_edit::AnswerCheck::Fine: break;
    }
    // The answer and the selection are moved out here, so neither may be read after this call.
    put_back(flow, PutBack{std::move(*answer), std::move(heard->selection), heard->source, take.person_id,
                           take.target_window, take.focus});
}

}  // namespace velto::app::voice_edit
