#pragma once
// The blocking steps that look after the recordings on this PC, each going over every owner folder
// of the meetings-pending folder in a fixed order: finishing removals and reading the network's
// name, clearing retry waits after a network change, the disk work before an upload pass, and the
// wipe of what accounts that are gone left behind. The operations they call are the finishing
// operations' (`finishing_ops()`); each logs and keeps its own failures, so the steps return none.
//
// Blocking work for the blocking pool; recordings are claimed by whatever touches them, and one
// that another task holds is passed over, never waited for.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/state/app_state.h"
#include "core/meeting/split.h"

namespace velto::app::meeting {

// Audio bytes per part of a split recording (44 less than 500 MiB).
inline constexpr std::uint64_t kSplitLimit = core::meeting::kUploadLimit;

// The folders of recordings: the root (recordings without owner), then the owner folders
// (directories, not links, named "user-..."), sorted; the root alone when it cannot be read.
std::vector<std::filesystem::path> list_folder(const std::filesystem::path& root);
// The folder is the person's owner folder below the root (nobody: none is).
bool in_owner_folder(const std::filesystem::path& root, const std::optional<std::string>& person,
                     const std::filesystem::path& folder);

struct SweepResult {
    std::filesystem::path root;
    std::optional<std::string> network;
};
SweepResult removals_and_network(std::filesystem::path root);
void reset_retry_waits(const std::filesystem::path& root);
// The texts the splits reported, in folder order.
std::vector<std::string> recovery_pass(const std::optional<std::string>& person, state::AppState& state, bool asked);
void wipe_gone_data(state::AppState& state);

}  // namespace velto::app::meeting
