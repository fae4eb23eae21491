#pragma once
// The person's ledger (ledger.txt): the take keys of the recordings this PC is done with, which
// the copy pass passes over once their rows are gone: the account holds the recording (saved, or
// found there already), the account threw it away, the person removed it, or it was an empty
// take. A copy kept on this PC is not done with: its row holds it, and a row lost with a rows file
// that did not read leaves its file to be copied again.
//
// One owner writes the file: every writer adds its keys to what the file holds at that moment,
// under one process-wide lock, so a pass and a page's Remove never write over each other's keys.
// Held for the file work only, never together with the import file lock.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/velto_import/records.h"

namespace velto::app::state {
struct AppState;
}  // namespace velto::app::state

namespace velto::app::velto_import {

std::filesystem::path ledger_path(const state::AppState& state, std::string_view user_id);
// The ledger key of the row's file.
std::string ledger_key_of(const core::velto_import::Row& row);
// Adds the keys to the ledger on the disk; the error's kind in words when the file could not be
// read or written (then none of them was added).
std::expected<void, std::string> add_ledger_keys(const state::AppState& state, std::string_view user_id,
                                                 const std::vector<std::string>& keys);
// The keys go in after the rows: with the save of the step this thread holds the rows with, or
// at once (a failure is logged) when it holds none.
void ledger_keys_follow(const state::AppState& state, std::string_view user_id, std::vector<std::string> keys);

}  // namespace velto::app::velto_import
