#pragma once
// What the home page shows of the signed-in person's meeting recordings: how many wait on this PC,
// how many a task is taking to the account now, which wait for the person's agreement, how many were
// set aside or refused for the person's role, why recordings wait, and the last upload. Every call
// reads the files and the process state as they are now; nothing is cached. The folder walks are
// blocking work on the caller's thread; locks are taken one at a time, only to copy.
//
// Nobody signed in (`person` none): every count is 0, the lists are empty, the notes none.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/state/app_state.h"
#include "core/base/runtime.h"
#include "core/meeting/lists.h"

namespace velto::app::meeting {

using Person = std::optional<std::string>;

// The person's recordings on this PC: the saved ones of their folder, then those held in memory;
// only records whose owner is the person, without the ids left out.
std::vector<std::string> owned_recording_ids(state::AppState& state, std::string_view person,
                                             const std::vector<std::string>& leave_out);
std::uint64_t waiting_count(state::AppState& state, const Person& person);
// The person's recordings on this PC that no task holds now.
std::vector<std::string> waiting_ids(state::AppState& state, const Person& person);
std::uint64_t uploading_count(state::AppState& state, const Person& person);
// Waiting (no task holds them) and in the agreement list; sorted.
std::vector<std::string> awaiting_agree_ids(state::AppState& state, const Person& person);
// Saved and kept-tail recordings in the person's "failed" and "cant-open" folders.
std::uint64_t failed_and_cant_open(state::AppState& state, const Person& person);
std::uint64_t count_role_refused(state::AppState& state, const Person& person);
// The stored problem while one of the person's recordings waits and it is theirs.
std::optional<core::meeting::UploadProblem> upload_problem(state::AppState& state, const Person& person);
// The last upload's id while nothing of the person's waits, it is theirs and under 600 s old.
std::optional<std::string> recent_upload_note(state::AppState& state, const Person& person,
                                              core::base::Clock::steady_time now);
// Whole seconds the running meeting has recorded (pauses left out); none when none runs.
std::optional<std::uint64_t> running_elapsed_secs(state::AppState& state, core::base::Clock::steady_time now);
// Ids that exist in the folder only as kept tails ("<id>.tail" without its audio); sorted, once each.
std::vector<std::string> tail_only_ids(const std::filesystem::path& folder);
// Neither "<id>.velto-audio" nor "<id>.partial.velto-audio" is in the folder.
bool audio_missing(const std::filesystem::path& folder, std::string_view id);
// Every recording on this PC, all accounts: saved ones and kept tails of every owner folder, and
// those held in memory; sorted, once each.
std::vector<std::string> on_this_pc_ids(state::AppState& state);

}  // namespace velto::app::meeting
