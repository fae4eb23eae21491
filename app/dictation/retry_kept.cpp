#include "app/dictation/retry_kept.h"

#include "app/dictation/retry_held.h"
#include "app/dictation/take_processing.h"
#include "app/dictation/take_queries.h"
#include "app/dictation/transcribe_or_keep.h"
#include "core/base/log.h"
#include "core/dictation_held/held_takes.h"
#include "core/store/file_ops.h"

namespace velto::app::dictation {
namespace {

using core::dictation_held::HeldTake;

core::store::FileOps& ops_of(const TakeFlow& flow) { return held_file_ops(flow.dictation); }

// The text of a retried take lands in the history only, while its person is still signed in.
// True when the take is done with (its text kept), false when it is to stay. A take whose answer
// holds no text stays for another try: its first try failed, so the words may well be in it (a
// service that lost track of them answers nothing), and the "Try again" the indicator then shows
// is one the take can still have; Discard lets it go.
bool land(const TakeFlow& flow, const std::string& owner, const TakeText& read, std::uint64_t length_ms,
          const std::optional<std::string>& target_app) {
    TakeUi& ui = flow.ui();
    if (!is_signed_in_as(*flow.state().session, owner)) {
        core::base::log_info(kLogTarget, "retried take dropped: the session ended");
        ui.hide_indicator();
        return false;
    }
    if (read.text.empty()) {
        core::base::log_info(kLogTarget, "retried take read in {} ms: 0 characters, kept for another try",
                             read.transcribe_ms);
        ui.show_error(kNotHeardKey, std::nullopt);
        return false;
    }
    core::base::log_info(kLogTarget, "retried take read in {} ms", read.transcribe_ms);
    keep_result(flow, owner, read.text, length_ms, target_app, read.transcribe_ms);
    ui.show_notice(kRetriedKey);
    return true;
}

std::optional<state::KeptTake> take_from_memory(state::AppState& state, const std::string& person) {
    return state.kept_take.with([&](std::optional<state::KeptTake>& slot) {
        std::optional<state::KeptTake> out;
        if (slot && slot->person_id == person) out = std::exchange(slot, std::nullopt);
        return out;
    });
}

// The failed take on disk that `id` names, or without one the newest (the person's last dictation).
std::optional<HeldTake> on_disk(const state::AppState& state, const std::string& person,
                                std::optional<std::string_view> id,
                                const core::store::FileOps& ops = core::store::real_file_ops()) {
    const auto held = core::dictation_held::held_folder(state.data_folder);
    if (id) return core::dictation_held::find_failed_take(held, person, *id, ops);
    auto takes = core::dictation_held::list_failed_takes(held, person, ops);
    if (takes.empty()) return std::nullopt;
    return std::move(takes.back());
}

void retry_from_memory(const TakeFlow& flow, state::KeptTake kept) {
    const std::string owner = kept.person_id;
    auto read = transcribe_or_keep(flow.dictation, TakeAudio{kept.samples, kept.target_app, owner, kept.length_ms});
    if (!read || land(flow, owner, *read, kept.length_ms, kept.target_app)) return;
    // Heard nothing, the take goes back to the slot it came from (unless its person left meanwhile,
    // or a newer failed take took the slot).
    state::AppState& state = flow.state();
    if (!read->text.empty() || !is_signed_in_as(*state.session, owner)) return;
    state.kept_take.with([&](std::optional<state::KeptTake>& slot) {
        if (!slot && !state.sign_out_running.load()) slot = std::move(kept);
    });
}

void retry_from_disk(const TakeFlow& flow, const std::string& owner, const HeldTake& take) {
    state::AppState& state = flow.state();
    TakeUi& ui = flow.ui();
    const auto held = core::dictation_held::held_folder(state.data_folder);
    const platform::Sealer& sealer = flow.dictation.sealer ? *flow.dictation.sealer : platform::user_sealer();
    auto opened = core::dictation_held::open_failed_take(held, take.path, sealer, owner);
    if (!opened) {
        core::base::log_warn(kLogTarget, "a dictation kept on this PC does not open: {}", opened.error());
        // The person asked for this take and is told it cannot be. A file whose bytes read but do
        // not open as a take is damaged for good: it is set aside with its bytes, so that it is no
        // longer listed, offered or counted by the sign-out question. One that does not even open
        // for reading may be held by another program for a moment, and stays for another try.
        if (opened.error() != core::dictation_held::kAccountGone && core::store::open_for_reading(take.path)) {
            if (auto ec = core::dictation_held::set_aside_unreadable_take(held, owner, take, ops_of(flow)))
                core::base::log_warn(kLogTarget, "a dictation kept on this PC that does not open was not set aside: {}",
                                     ec.message());
            else
                core::base::log_info(kLogTarget, "a dictation kept on this PC that does not open was set aside");
        }
        ui.track_failure(kUnreadableKey);
        return ui.show_error(kUnreadableKey, std::nullopt);
    }
    auto read = speech_step(flow.dictation, opened->samples, owner, opened->target_app);
    if (!read) {
        const std::string& key = read.error().key;
        core::base::log_warn(kLogTarget, "take failed: {}", key);
        ui.track_failure(key);
        if (!is_signed_in_as(*state.session, owner)) return ui.hide_indicator();
        // Waiting for the person's consent, the take joins those a consent turns into text by itself;
        // set aside first, so that it is not also tried again as a failed take.
        bool held_for_consent = false;
        if (key == kConsentRequiredKey)
            (void)keep_held_once(flow.dictation, owner, take, core::dictation_held::HeldKind::Failed, kLogTarget, [&] {
                held_for_consent = core::dictation_held::write_take(held, owner, opened->samples, take.at_ms,
                                                                    take.length_ms, sealer, ops_of(flow))
                                       .has_value();
                return held_for_consent;
            });
        if (!held_for_consent) return ui.show_error(key, kKeptKey);
        core::base::log_info(kLogTarget, "take kept on this PC until the person agrees to processing");
        return ui.show_error(key, "dictation.keptForConsent");
    }
    // Set aside before its text is kept, so that no later try keeps the text again.
    if (!keep_held_once(flow.dictation, owner, take, core::dictation_held::HeldKind::Failed, kLogTarget,
                        [&] { return land(flow, owner, *read, take.length_ms, opened->target_app); }))
        ui.hide_indicator();
}

}  // namespace

void retry_kept_take(const TakeFlow& flow, std::optional<std::string_view> id) {
    auto guard = take_guard();
    state::AppState& state = flow.state();
    const auto person = signed_in_id(state);
    if (!person) return;
    tidy_done_takes(flow.dictation, *person);
    // Only the take of the person asked about leaves the slot.
    std::optional<state::KeptTake> kept = id ? std::nullopt : take_from_memory(state, *person);
    std::optional<HeldTake> disk = kept ? std::nullopt : on_disk(state, *person, id, ops_of(flow));
    if (!kept && !disk) return;

    flow.ui().show_transcribing();
    if (kept)
        retry_from_memory(flow, std::move(*kept));
    else
        retry_from_disk(flow, *person, *disk);
    flow.ui().emit(kPendingChanged);
    flow.ui().refresh_tray();
}

bool discard_kept_take(state::AppState& state, std::optional<std::string_view> id) {
    const auto person = signed_in_id(state);
    if (!person) return false;
    if (!id && take_from_memory(state, *person)) return true;
    const auto disk = on_disk(state, *person, id);
    if (!disk) return false;
    if (auto ec = core::dictation_held::remove_failed_take(core::dictation_held::held_folder(state.data_folder),
                                                           *person, *disk)) {
        core::base::log_warn(kLogTarget, "a dictation kept on this PC was not deleted: {}", ec.message());
        return false;
    }
    core::base::log_info(kLogTarget, "a dictation kept on this PC was discarded");
    return true;
}

}  // namespace velto::app::dictation
