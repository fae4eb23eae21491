#pragma once
// Removing a recording from its folder, and remembering a removal that could not finish. A
// recording's audio that will not go at once leaves the recording owed: marked `removing` in its
// record, or, when even the record cannot be written, in a list in memory and in the folder's
// `removals.json` (a compact JSON array of ids, written through `removals.json.tmp`). Listings skip
// owed recordings, and the removal pass of the recovery finishes them.
//
// Ids become file names: only plain names are taken (no "/", "\", NUL, not "." or ".."); other ids
// read from `removals.json` are dropped at its next write, and a removal of such an id touches
// nothing.
//
// Blocking file work on the caller's thread; file calls go through the given FileOps. The list in
// memory and every read and write of a `removals.json` sit behind one process-wide lock, under which
// no other lock is taken. `remove_recording` claims nothing: its callers hold the recording's claim.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/store/file_ops.h"

namespace velto::core::meeting {

inline constexpr std::string_view kRemovalsFile = "removals.json";
inline constexpr std::string_view kRemovalsTemp = "removals.json.tmp";

// A removal owed in a folder.
struct PendingRemoval {
    std::filesystem::path folder;
    std::string client_recording_id;
    bool operator==(const PendingRemoval&) const = default;
};

// Whether the id may name files: not empty, not "." or "..", no "/", "\" or NUL.
bool is_plain_id(std::string_view id);

// Deletes the recording's resume point, audio and record; what will not go is remembered (above).
// The recording is also forgotten among those waiting for the person's agreement.
void remove_recording(const std::filesystem::path& folder, std::string_view id,
                      store::FileOps& ops = store::real_file_ops());
// Deletes what recovery and splitting leave beside a recording; failures are ignored.
void remove_side_files(const std::filesystem::path& folder, std::string_view id,
                       store::FileOps& ops = store::real_file_ops());

// The ids owed removal in the folder: its `removals.json` (plain ids only; unreadable or damaged
// counts as empty), then those of the list in memory it lacks.
std::vector<std::string> pending_removals(const std::filesystem::path& folder,
                                          const store::FileOps& ops = store::real_file_ops());
std::vector<std::string> merge_removals_file(const std::filesystem::path& folder,
                                             const std::vector<PendingRemoval>& in_memory,
                                             const store::FileOps& ops = store::real_file_ops());
// Writes the ids as the folder's `removals.json`; no ids: deletes it (a missing file is success).
std::error_code write_removals_file(const std::filesystem::path& folder, const std::vector<std::string>& ids,
                                    store::FileOps& ops = store::real_file_ops());

// The removal pass over a folder: the owed ids, then the records marked `removing`, each claimed
// (a recording another task holds waits for a later pass). The error of listing the folder.
std::expected<void, std::error_code> apply_removals_in_folder(const std::filesystem::path& folder,
                                                              store::FileOps& ops = store::real_file_ops());

// Deletes the recordings root's "accounts-gone" whole: a folder with everything in it, a file or a
// link as itself (a link is never followed). What will not go is left for the next wipe.
inline constexpr std::string_view kAccountsGoneFolder = "accounts-gone";
void wipe_gone_accounts(const std::filesystem::path& root, store::FileOps& ops = store::real_file_ops());

// Tests: the list in memory, and emptying it.
std::vector<PendingRemoval> removals_in_memory();
void reset_removals_for_tests();

}  // namespace velto::core::meeting
