/*
 * Carries out an upload pass as a short-lived Pass object and drives it from a timer loop. The
 * signed-in person is read anew at each step, because a finish blocks and somebody else may have
 * signed in by the time it returns. UploadOps hands itself to the pass, which calls back its
 * finish_recording for each recording it may take; a false answer stops the walk. Timer ticks
 * reach the pass through finishing_ops().
 */
#include "app/meeting/upload_pass.h"

#include <algorithm>

#include "app/meeting/control.h"
#include "app/meeting/folder_steps.h"
#include "app/meeting/start.h"
#include "app/state/runtime.h"
#include "core/base/log.h"
#include "core/base/stop.h"
#include "core/meeting/file_moves.h"
#include "core/meeting/lists.h"
#include "core/meeting/pending_meeting.h"
#include "core/store/file_ops.h"
#include "platform/network_state.h"

namespace velto::app::meeting {
namespace fs = std::filesystem;
namespace cm = core::meeting;
using Phase = ui::IndicatorState::Phase;

namespace {

constexpr std::string_view kPendingChanged = "pending-changed";

std::optional<std::string> person_id(state::AppState& state) {
    auto user = state.session->signed_in_user();
    if (!user) return std::nullopt;
    return user->id;
}

// One pass, its steps in order.
class Pass {
public:
    Pass(const FinishContext& cx, FinishingOps& ops, PassOrigin origin, cm::RetryConfirmation* retry)
        : cx_(cx), state_(*cx.state), ui_(cx.shown()), ops_(ops), origin_(origin), retry_(retry) {}

    void run() {
        const auto person = person_id(state_);
        recover(person);
        // The exchange clears the mark while reading it, so the notice is given once each time the
        // mark is set.
        if (cm::cant_open_notice_owed().exchange(false)) ui_.notify_key("meeting.cantOpen");
        // The recovery above has run by now, so repairs go on over a metered connection too; only
        // uploads wait. Ending through end() lets the pages pick up the reason just noted.
        if (background() && metered_check()) {
            core::base::log_info(kTarget, "pending meetings: the connection is metered; the background upload waits");
            note_metered_wait(state_, ui_);
            return end();
        }
        // Asked again rather than taken from above, since the recovery may have taken long enough
        // for the sign-in to change.
        const auto now_person = person_id(state_);
        if (!now_person) {
            if (!background()) ui_.show_indicator({.phase = Phase::Error, .message = ui_.text("error.signInNeeded")});
            return;
        }
        if (background() && state_.session->deletion_requested()) {
            core::base::log_info(
                kTarget, "pending meetings: a deletion of the account is asked for; the background upload waits");
            return;
        }
        const fs::path folder = owner_folder(state_.meetings_pending_folder, *now_person);
        // False skips the folder, because the finish or a change of person has ended the pass; the
        // pages and the tray are told either way.
        if (held_in_memory()) folder_phase(folder);
        end();
    }

private:
    bool background() const { return origin_ == PassOrigin::Background; }
    // A pass the person asked for waits a moment for a finish that still holds a recording (one that
    // just failed is writing what it left), so that their Try again is not passed over.
    std::chrono::milliseconds claim_wait() const {
        return background() ? std::chrono::milliseconds(0) : std::chrono::milliseconds(5000);
    }

    // A recovery that throws is logged and the pass goes on with what is there; the set-aside list
    // then stays empty and no notice is shown.
    void recover(const std::optional<std::string>& person) {
        std::vector<std::string> set_aside;
        try {
            set_aside = recovery_pass(person, state_, !background());
        } catch (const std::exception& e) {
            core::base::log_error(kTarget, "meeting recovery: {}", e.what());
        }
        if (!set_aside.empty()) ui_.notify_key("meeting.setAside");
    }

    // With a Retry: whether the person who asked is still the one signed in.
    bool retry_person_gone(const std::optional<std::string>& person) const {
        // Signed out counts as gone, and so does a Retry pass without a confirmation. Other
        // origins are not bound to one person and get false.
        return origin_ == PassOrigin::Retry && (!person || !retry_ || *person != retry_->owner_id);
    }

    // False when the pass ends here.
    bool held_in_memory() {
        // Walks a copy, so no lock on the saving list is held while a finish runs; entries can
        // therefore be out of date, which is why each is checked again below.
        for (const auto& entry : state_.saving.copy()) {
            const auto person = person_id(state_);
            if (retry_person_gone(person)) return false;
            const auto& record = entry.record;
            if (!record.owner_sub || !person || *record.owner_sub != *person) continue;
            auto claim = cm::claim_recording_within(record.client_recording_id, claim_wait());
            if (!claim) continue;
            // Asked only once the claim is held: while this pass waited for it, the earlier holder
            // may have taken the recording off the saving list. Going on then would finish it
            // twice.
            if (!is_saving(state_, record.client_recording_id)) continue;
            if (!ops_.finish_recording(state_, record, WavAudio(entry.audio), std::move(*claim), origin_, retry_))
                return false;
        }
        return true;
    }

    // The folder is listed once, but the person and the time are read for each record, as a long
    // finish may outlast a sign-in or a retry wait.
    void folder_phase(const fs::path& folder) {
        for (const auto& record : cm::saved_recordings(folder)) {
            const auto& id = record.client_recording_id;
            const auto person = person_id(state_);
            const std::uint64_t now = wall_ms(cx_.time());
            if (retry_person_gone(person)) {
                core::base::log_info(kTarget,
                                     "pending meeting {}: someone else signed in; the Agree's uploads end here", id);
                return;
            }
            if (!record.owner_sub || !person || *record.owner_sub != *person) {
                core::base::log_info(kTarget, "pending meeting {}: not this account's; left for its owner", id);
                continue;
            }
            // A background pass leaves a recording that is on the agreement's waiting list, unless
            // its record carries a start_click_language. Passes the person asked for do not stop
            // here.
            if (background() && !record.start_click_language) {
                const auto awaiting = cm::awaiting_agree();
                if (std::ranges::find(awaiting, id) != awaiting.end()) continue;
            }
            if (background() && waits_now(record, now)) continue;
            // Claimed last, after the checks that need no claim, so that a recording this pass
            // would skip is not kept from another one.
            auto claim = claim_if_saved(folder, id, claim_wait());
            if (!claim) continue;
            const AudioSource audio = folder / (id + std::string(cm::kFinishedAudio));
            if (!ops_.finish_recording(state_, record, audio, std::move(*claim), origin_, retry_)) return;
        }
    }

    void end() {
        ui_.emit(kPendingChanged);
        ui_.refresh_tray();
    }

    // References only: the pass lives within one call of upload_pass, so the caller's context and
    // operations outlast it.
    const FinishContext& cx_;
    state::AppState& state_;
    MeetingUi& ui_;
    FinishingOps& ops_;
    PassOrigin origin_;
    cm::RetryConfirmation* retry_;
};

}  // namespace

bool UploadOps::finish_recording(state::AppState& state, const cm::PendingMeeting& record,
                                 const std::variant<fs::path, WavAudio>& audio, cm::RecordingClaim claim,
                                 PassOrigin origin, cm::RetryConfirmation* retry) {
    // A copy takes the state given in the call, leaving cx_ untouched for passes running at the
    // same time.
    FinishContext cx = cx_;
    cx.state = &state;
    return meeting::finish_recording(cx, record, origin, retry, std::move(claim), audio);
}

void UploadOps::upload_pending(state::AppState& state, PassOrigin origin, cm::RetryConfirmation* retry) {
    FinishContext cx = cx_;
    cx.state = &state;
    upload_pass(cx, *this, origin, retry);
}

std::optional<cm::RecordingClaim> claim_if_saved(const fs::path& folder, std::string_view id,
                                                 std::chrono::milliseconds wait) {
    // The claim comes before the look at the file. The other way round, a holder could upload and
    // remove the file between the two steps, and the caller would get a claim on nothing.
    auto claim = cm::claim_recording_within(id, wait);
    if (!claim) return std::nullopt;
    if (!core::store::real_file_ops().status(folder / (std::string(id) + std::string(cm::kFinishedAudio)),
                                             core::store::FollowLinks::Yes))
        return std::nullopt;  // the claim goes with it
    return claim;
}

// An exception let out of here would end the pass before its first upload.
bool metered_check() {
    try {
        return platform::network_state::connection_is_metered();
    } catch (...) {
        return false;
    }
}

void note_metered_wait(state::AppState& state, MeetingUi& ui) {
    const auto person = person_id(state);
    if (!person) return;
    const auto stored = cm::stored_upload_problem();
    // Only a reason kept for this same person stands; one left by another account is written over.
    if (stored && stored->owner == person && !stored->unreachable) return;
    cm::keep_upload_problem({ui.text("meeting.meteredWait"), person, false});
}

// With now at 1,000,000, a wait ending at 1,060,000 is treated as over and one ending at 1,060,001
// holds. The last end that holds is 22,660,000. Without that upper bound, a time written while the
// PC's clock ran far ahead would block the recording until the clock caught up.
bool waits_now(const cm::PendingMeeting& record, std::uint64_t now_ms) {
    if (!record.backoff) return false;
    const std::uint64_t at = record.backoff->not_before_ms;
    return at > now_ms + kWaitSlackMs && at <= now_ms + kLongestWaitMs;
}

void upload_pass(const FinishContext& cx, FinishingOps& ops, PassOrigin origin, cm::RetryConfirmation* retry) {
    Pass(cx, ops, origin, retry).run();
}

// A reading without a name is stored as well: "home", none, "home" gives false, false, true, so
// coming back after a nameless reading lets retries go.
bool network_changed(PendingTaskState& task, const std::optional<std::string>& name) {
    const bool changed = task.read && name && task.name != name;
    task.read = true;
    task.name = name;
    return changed;
}

void pending_tick(state::AppState& state, PendingTaskState& task) {
    try {
        // Done on every tick, even while a meeting records or nothing waits. The waits are reset
        // before the pass below, so the same tick can already use the new network. If this call
        // throws, the task keeps its old name and a later tick can still notice the change.
        const auto swept = removals_and_network(state.meetings_pending_folder);
        if (network_changed(task, swept.network)) {
            core::base::log_info(kTarget, "pending meetings: the PC is on another network; retries wait no longer");
            reset_retry_waits(state.meetings_pending_folder);
        }
    } catch (...) {
        // Dropped: the pass check goes on.
    }
    if (running_id(state)) return;
    if (waiting_meetings(state).empty()) return;
    finishing_ops()->upload_pending(state, PassOrigin::Background, nullptr);
}

// The sleep comes first, so nothing happens here in the first 300 s. A tick that throws is logged
// and costs only itself; without the catch one error would end the task for good.
void pending_loop(state::AppState& state, core::base::Clock& clock, core::base::StopToken stop) {
    PendingTaskState task;
    while (clock.sleep_for(kPendingTick, stop)) {
        try {
            pending_tick(state, task);
        } catch (const std::exception& e) {
            core::base::log_error(kTarget, "pending meetings: {}", e.what());
        }
    }
}

void start_pending_task(std::shared_ptr<state::AppState> state) {
    // The closure owns the shared pointer, which keeps the state alive as long as the loop runs;
    // the run time is only referenced and has to outlast it.
    auto& runtime = state::command_runtime();
    (void)runtime.spawn_blocking(
        [state = std::move(state), &runtime] { pending_loop(*state, runtime.clock(), runtime.ending()); });
}

}  // namespace velto::app::meeting
