#pragma once
// The small questions the rest of the program asks about the meeting that records now and about
// the recordings that wait on disk: whose the running meeting is seen from the signed-in person,
// whether it is paused, whether its owner's account is gone, showing its state on the indicator,
// where a person's recordings lie, whether a stopped meeting is still held in memory, and which of
// the signed-in person's meetings wait for upload.
//
// Every call is synchronous and holds its locks only for a copy: the meeting slot (with the
// meeting's clock inside it), then, released, the session or the last owner. Only
// `waiting_meetings` reads the disk.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/meeting/running.h"
#include "app/state/app_state.h"
#include "app/state/meeting_slot.h"

namespace velto::app::meeting {

using state::owner_relation;
using state::OwnerRelation;
// The id of the meeting that records now (a copy taken under the slot's lock).
using state::running_id;
// A meeting runs and its clock stands.
bool is_paused(state::AppState& state);
// A meeting runs, it has an owner, and that account is gone.
bool running_owner_gone(state::AppState& state);
// The running meeting's state on the indicator, unless it changed meanwhile (nothing without one).
void running_snapshot(state::AppState& state, MeetingUi& ui, core::base::Clock& clock);

// The owner's folder below the recordings folder ("user-" and the id's letters, digits and '-').
std::filesystem::path owner_folder(const std::filesystem::path& recordings_folder, std::string_view owner_id);
// The signed-in person's folder; none when nobody is signed in.
std::optional<std::filesystem::path> signed_in_folder(state::AppState& state);

// A stopped meeting of that id is still being saved from memory.
bool is_saving(const std::vector<state::SavingMeeting>& saving, std::string_view id);
bool is_saving(state::AppState& state, std::string_view id);
// The ids of the signed-in person's meetings that wait for upload and that no task holds now: the
// finished recordings of the person's folder, then those still saved from memory (empty for nobody).
std::vector<std::string> waiting_meetings(state::AppState& state);

}  // namespace velto::app::meeting
