#pragma once
// Removal of the held takes of accounts that the web service reports as gone, in three steps that
// survive the end of the program at any point: the account is marked ("accounts-gone/user-<id>.pending"
// in the held folder), its folder is set aside (moved into "accounts-gone"), and a sweep deletes
// what is set aside and then the marks. The sweep runs at every start, after every set-aside and
// before a new take is held for a marked person. While a mark exists the store lists nothing for
// that person and opens none of its takes.
//
// Only account ids of the service's UUID form are handled; their tag is the id itself. Everything
// here blocks on the file system and runs with held_lock() (held_takes.h) held: the two entry
// points take it themselves, sweep_gone expects the caller to hold it.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/store/file_ops.h"

namespace velto::core::dictation_held {

// 36 characters, "-" at 8, 13, 18 and 23, an ASCII hexadecimal digit (either case) elsewhere.
bool is_velto_id(std::string_view account_id);

// The ids of the entries named exactly "user-<id>.pending" with an id of UUID form; others skipped.
std::vector<std::string> gone_ids(const std::vector<std::filesystem::path>& listing);

// Marks the account and sets its folder aside, then sweeps. True when nothing of the account is
// left in the held folder and the sweep completed; false when something is left for a later sweep.
// An id that is not of UUID form touches nothing: true only when no folder exists for its tag.
bool set_aside_for_gone_account(const std::filesystem::path& held, std::string_view account_id,
                                store::FileOps& ops = store::real_file_ops());

// The start's sweep: takes held_lock() and runs sweep_gone. True when the sweep completed.
bool sweep_gone_accounts(const std::filesystem::path& held, store::FileOps& ops = store::real_file_ops());

// Deletes the folders of marked accounts (where they still are), everything set aside, and then the
// marks. True when "accounts-gone" no longer exists. The caller holds held_lock().
bool sweep_gone(const std::filesystem::path& held, store::FileOps& ops = store::real_file_ops());

}  // namespace velto::core::dictation_held
