#include "app/meeting/account_change.h"

#include <exception>

#include "app/meeting/stop.h"
#include "app/session/account_gone.h"
#include "core/base/log.h"
#include "core/meeting/file_moves.h"
#include "core/meeting/recovery.h"

namespace velto::app::meeting {
namespace {

NoticeSlot& other_account_slot() {
    static auto* slot = new NoticeSlot;
    return *slot;
}
NoticeSlot& session_ended_slot() {
    static auto* slot = new NoticeSlot;
    return *slot;
}

void tell(MeetingUi& ui, std::string_view key) {
    ui.show_indicator({.phase = ui::IndicatorState::Phase::Notice, .message = ui.text(key)});
    ui.notify_key(key);
}

}  // namespace

bool NoticeSlot::note_once(std::string key) {
    std::lock_guard lk(mu_);
    if (last_ == key) return false;
    last_ = std::move(key);
    return true;
}

MeetingRelation meeting_relation(const std::optional<std::string>& owner, const std::optional<std::string>& left,
                                 const std::optional<std::string>& signed_in, bool during_sign_out) {
    if (!owner) return MeetingRelation::None;
    if (left) return *owner == *left ? MeetingRelation::LeftBehind : MeetingRelation::None;
    if (!signed_in) return during_sign_out ? MeetingRelation::None : MeetingRelation::Orphaned;
    return *owner == *signed_in ? MeetingRelation::None : MeetingRelation::OtherAccount;
}

void set_last_owner(state::AppState& state, std::string_view id) {
    state.meeting_starts.last_owner.with([&](std::optional<std::string>& last) { last = std::string(id); });
}

void tell_other_account_recording(MeetingUi& ui, std::string_view recording_id, std::string_view account_id) {
    std::string key(recording_id);
    key += '\0';
    key += account_id;
    if (!other_account_slot().note_once(std::move(key))) return;
    core::base::log_info(kTarget, "meeting {}: someone else signed in; it goes on recording for its owner",
                         recording_id);
    tell(ui, "meeting.otherAccountRecording");
}

void tell_session_ended(MeetingUi& ui, std::string_view recording_id, bool account_gone) {
    std::string key(recording_id);
    if (account_gone) key += std::string_view("\0deleted", 8);
    if (!session_ended_slot().note_once(std::move(key))) return;
    core::base::log_info(kTarget, "meeting {}: the session ended; it goes on recording", recording_id);
    tell(ui, account_gone ? "meeting.accountDeleted" : "meeting.recordsOnSignedOut");
}

void after_account_change(const Starter& s, const std::optional<std::string>& left, bool during_sign_out) {
    auto& state = *s.state;
    auto& ui = s.live_ui();
    struct Running {
        std::string id;
        std::string owner;
    };
    const auto running = state.meeting.with([](const std::shared_ptr<state::RunningMeeting>& slot) {
        return slot ? std::optional<Running>(Running{slot->id, slot->record.owner_sub.value_or("")}) : std::nullopt;
    });
    const auto user = state.session ? state.session->signed_in_user() : std::nullopt;
    std::optional<std::string> signed_in;
    if (user) {
        signed_in = user->id;
        set_last_owner(state, user->id);
    }
    const auto owner = running ? std::optional<std::string>(running->owner) : std::nullopt;
    switch (meeting_relation(owner, left, signed_in, during_sign_out)) {
        case MeetingRelation::Orphaned:
            tell_session_ended(ui, running->id,
                               state.gone && !running->owner.empty() && state.gone->is_gone(running->owner));
            break;
        case MeetingRelation::OtherAccount:
            tell_other_account_recording(ui, running->id, *signed_in);
            ui.rebuild_menu();
            ui.emit("pending-changed");
            ui.refresh_tray();
            break;
        case MeetingRelation::LeftBehind: {
            const bool still_runs =
                state.meeting.with([](const std::shared_ptr<state::RunningMeeting>& slot) { return slot != nullptr; });
            if (!still_runs) break;
            const bool reached = save_running(s, false);
            s.tell_update_changed();
            ui.emit("pending-changed");
            ui.refresh_tray();
            if (reached) tell(ui, "meeting.keptForOwner");
            break;
        }
        case MeetingRelation::None: break;
    }
    if (signed_in) reopen_cant_open(s);
}

void reopen_cant_open(const Starter& s) {
    std::size_t back = 0;
    try {
        back = core::meeting::bring_back_openable(s.state->meetings_pending_folder, s.sealing());
    } catch (const std::exception& e) {
        core::base::log_error(kTarget, "meeting: looking into {}/ failed: {}", core::meeting::kCantOpenFolder,
                              e.what());
        return;
    }
    if (back == 0) return;
    core::base::log_info(kTarget, "{} recording(s) open again and wait for their upload", back);
    s.live_ui().emit("pending-changed");
    s.live_ui().refresh_tray();
}

}  // namespace velto::app::meeting
