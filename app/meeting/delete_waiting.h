#pragma once
// Deleting from this PC every meeting recording of the signed-in person that still waits here: the
// stopped meetings held in memory, the recordings of the person's folder and of its "failed",
// "too-short" and "transcribed" folders, and what earlier work left beside them. A recording an
// upload try holds is not deleted under the try: it is marked, the try deletes it when it ends, and
// the person is told. Recordings of others, without an owner, or in "cant-open" stay.
//
// Blocking: the whole runs on the caller's thread (the blocking pool). The saving list's lock is
// taken twice, briefly; each recording's claim is held while its files go.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/meeting/running.h"
#include "app/state/app_state.h"

namespace velto::app::meeting {

// Removes a take-a-note entry that waits for the recording and starts its follow-up; none: the
// entries stay (the take-a-note list has no such step yet).
using OpenIfWaiting = std::function<void(const std::string& recording_id)>;

void delete_waiting(state::AppState& state, MeetingUi& ui, const OpenIfWaiting& open_if_waiting = {});

// The names of the folder's leftovers, in listing order: the base of every ".tail", ".split-done"
// and pending-tail file with none of "<base>.velto-audio", ".partial.velto-audio", ".saving" and
// ".json" beside it. Empty when the folder cannot be listed.
std::vector<std::string> leftovers(const std::filesystem::path& folder);

}  // namespace velto::app::meeting
