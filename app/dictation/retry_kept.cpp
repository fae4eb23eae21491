#include "app/dictation/retry_kept.h"

#include "app/dictation/retry_held.h"
#include "app/dictation/take_processing.h"
#include "app/dictation/take_queries.h"
#include "app/dictation/transcribe_or_keep.h"
#include "core/base/log.h"

namespace velto::app::dictation {

void retry_kept_take(const TakeFlow& flow) {
    auto guard = take_guard();
    state::AppState& state = flow.state();
    const auto person = signed_in_id(state);
    if (!person || !kept_take_is_mine(state)) return;
    // Only the take of the person asked about leaves the slot.
    auto kept = state.kept_take.with([&](std::optional<state::KeptTake>& slot) {
        std::optional<state::KeptTake> out;
        if (slot && slot->person_id == *person) out = std::exchange(slot, std::nullopt);
        return out;
    });
    if (!kept) return;

    TakeUi& ui = flow.ui();
    ui.show_transcribing();
    const std::string owner = kept->person_id;
    const std::uint64_t length_ms = kept->length_ms;
    const std::optional<std::string> target_app = kept->target_app;
    auto read =
        transcribe_or_keep(flow.dictation, TakeAudio{std::move(kept->samples), kept->target_app, owner, length_ms});
    if (read) {
        if (!is_signed_in_as(*state.session, owner)) {
            core::base::log_info(kLogTarget, "retried take dropped: the session ended");
            ui.hide_indicator();
        } else if (read->text.empty()) {
            core::base::log_info(kLogTarget, "retried take read in {} ms: 0 characters", read->transcribe_ms);
            ui.show_error(kNotHeardKey, std::nullopt);
        } else {
            core::base::log_info(kLogTarget, "retried take read in {} ms", read->transcribe_ms);
            keep_result(flow, owner, read->text, length_ms, target_app, read->transcribe_ms);
            ui.show_notice(kRetriedKey);
        }
    }
    ui.emit(kPendingChanged);
    ui.refresh_tray();
}

}  // namespace velto::app::dictation
