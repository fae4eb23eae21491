/*
 * Tells whose meeting is running by comparing its owner with the signed-in person, or with the
 * last owner while nobody is signed in.
 */
#include "app/state/meeting_slot.h"

namespace velto::app::state {

OwnerRelation owner_relation(AppState& state) {
    const auto owner = state.meeting.with([](const std::shared_ptr<RunningMeeting>& slot) {
        // A meeting without an owner gives "", since an empty optional would read as no meeting.
        return slot ? std::optional<std::string>(slot->record.owner_sub.value_or("")) : std::nullopt;
    });
    const auto person = state.session->signed_in_user();
    if (!owner) return OwnerRelation::NoMeeting;
    if (person) return person->id == *owner ? OwnerRelation::Mine : OwnerRelation::OtherAccount;
    const auto last = state.meeting_starts.last_owner.copy();
    // With no last owner recorded, the answer is NotLastOwners.
    return last && *last == *owner ? OwnerRelation::Mine : OwnerRelation::NotLastOwners;
}

std::optional<std::string> running_id(AppState& state) {
    return state.meeting.with([](const std::shared_ptr<RunningMeeting>& slot) -> std::optional<std::string> {
        if (!slot) return std::nullopt;
        return slot->id;
    });
}

}  // namespace velto::app::state
