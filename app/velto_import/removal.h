#pragma once
// Removal from the recorder, the last step of every import cycle while a recorder is linked: each
// of the person's saved recordings that waits in leaving.json leaves the linked recorder once the
// account says it holds the same audio, the person said yes on this PC, and every other guard
// holds. One look at a time (it holds the import lock), at most one look every five minutes that
// gets as far as the service, at most ten deletes a look, and the look ends at the first delete
// that does not go through. Of the import's files it changes only leaving.json, each change on a
// fresh read under the import file lock; a list that does not read lets nothing leave and is never
// written over. Nothing is shown to the person: reasons go to the log, changes to the home page.
//
// Also what the commands read of this side: how many of the person's recordings wait to leave,
// the comparison time five minutes ahead, how an entry is found again in a fresh read of the list,
// and the process-wide time of the last look.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/state/app_state.h"
#include "core/recorder/switches.h"
#include "core/recorder/wire.h"
#include "core/velto_import/keys.h"
#include "core/velto_import/records.h"
#include "platform/app_shell.h"

namespace velto::core::recorder {
class RecorderSession;
}  // namespace velto::core::recorder

namespace velto::app::velto_import {

inline constexpr std::uint32_t kDeletesPerLook = 10;
inline constexpr std::chrono::seconds kHeldFilesWait{8};
inline constexpr std::chrono::seconds kAfterUnansweredDelete{10};

// One look at the linked recorder for the person (blocks: run it in the import task). The waits
// between deletes run on the session's clock.
void removal_pass(platform::App& app, const state::AppState& state, const std::string& user_id,
                  core::recorder::RecorderSession& session, const core::recorder::RecorderSwitches& switches);

// The process-wide time of the last look that found waiting recordings (import clock, 0: never).
std::uint64_t last_look_ms();
// For tests: the spacing starts afresh.
void forget_last_look();

// What a recorder listed when its files were last read (by its ID); a recorder never read keeps
// no list. `forget_listings` is for tests.
void note_listing(std::string_view recorder_id, const std::vector<core::recorder::FileEntry>& files);
void forget_listings();
// Whether each of the recorder's last three listings in this run left the file out (one listing
// that missed it is not enough to count it deleted).
bool unlisted_lately(std::string_view recorder_id, const std::string& dir, const std::string& name);
// Whether this run read the recorder's files at least once.
bool listed_in_this_run(std::string_view recorder_id);
// The number the recorder's last listing in this run gave the file; none when it did not list it.
std::optional<std::uint32_t> last_listed_seconds(std::string_view recorder_id, const std::string& dir,
                                                 const std::string& name);
// The recordings of the person's entries of leaving.json that still wait to leave: each recording
// once, and of a recorder whose files were read, only those it listed then. 0 when the list does
// not read.
std::uint64_t leaving_count(const state::AppState& state, std::string_view user_id);
// This PC's local date and time 300 s from now (the zone's offset taken for that later instant).
core::velto_import::Stamp stamp_in_five_minutes();
core::velto_import::Stamp stamp_in_five_minutes(std::chrono::system_clock::time_point now);
// Whether the two differ in owner, recorder, folder, name or digest.
bool differs_from_key(const core::velto_import::Waiting& entry, const core::velto_import::Waiting& key);

}  // namespace velto::app::velto_import
