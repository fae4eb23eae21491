#pragma once
// Who the meeting that records now belongs to, read from the application record's meeting slot (a
// copy taken under the slot's lock, then, released, the session or the last owner).
#include <cstdint>
#include <optional>
#include <string>

#include "app/state/app_state.h"

namespace velto::app::state {

// How a running meeting relates to the signed-in person: 0 none runs; 1 the signed-in person's
// (while nobody is signed in: the last owner's); 2 someone is signed in and it is not theirs (also a
// meeting without owner); 3 nobody is signed in and it is not the last owner's. The low bit set:
// the person at this PC may end it.
enum class OwnerRelation : std::uint8_t { NoMeeting = 0, Mine = 1, OtherAccount = 2, NotLastOwners = 3 };

OwnerRelation owner_relation(AppState& state);
// The id of the meeting that records now.
std::optional<std::string> running_id(AppState& state);

}  // namespace velto::app::state
