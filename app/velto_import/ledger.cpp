#include "app/velto_import/ledger.h"

#include <mutex>

#include "app/state/app_state.h"
#include "app/velto_import/rows.h"
#include "core/base/log.h"
#include "core/velto_import/files.h"
#include "core/velto_import/keys.h"

namespace velto::app::velto_import {
namespace {

namespace vi = core::velto_import;

std::mutex& ledger_owner_lock() {
    static auto* mu = new std::mutex;  // passes may still run while the process ends
    return *mu;
}

}  // namespace

std::filesystem::path ledger_path(const state::AppState& state, std::string_view user_id) {
    return vi::import_folder(state.data_folder, user_id) / vi::kLedgerFile;
}

std::string ledger_key_of(const vi::Row& row) { return vi::take_key(row.owner, row.mac12, row.dir, row.name); }

std::expected<void, std::string> add_ledger_keys(const state::AppState& state, std::string_view user_id,
                                                 const std::vector<std::string>& keys) {
    if (keys.empty()) return {};
    std::lock_guard lk(ledger_owner_lock());
    auto& ops = import_file_ops();
    auto ledger = vi::read_ledger(ops, ledger_path(state, user_id));
    if (!ledger) return std::unexpected(kind_words(ledger.error()));
    return vi::write_ledger_keys(ops, *ledger, keys);
}

void ledger_keys_follow(const state::AppState& state, std::string_view user_id, std::vector<std::string> keys) {
    if (keys.empty()) return;
    if (auto* step = held_step(state, user_id)) {
        for (auto& k : keys) step->ledger_keys.push_back(std::move(k));
        return;
    }
    if (auto added = add_ledger_keys(state, user_id, keys); !added)
        core::base::log_warn(kImportTarget, "velto import: the ledger could not be written ({})", added.error());
}

}  // namespace velto::app::velto_import
