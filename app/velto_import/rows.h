#pragma once
// The operations that change or read one person's take rows as one locked step: each reads
// rows.json under the import file lock, changes the list, writes it back and lets the lock go
// before it tells the interface ("velto-import-changed" to the home windows, then the progress
// push). They are plain blocking calls; the import task and the row commands call them directly.
//
// A rows.json that is there but cannot be read or moved aside is never written over: the change
// is then dropped (the interface is still told).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/store/file_ops.h"
#include "core/velto_import/records.h"
#include "platform/app_shell.h"

namespace velto::app::state {
struct AppState;
}  // namespace velto::app::state

namespace velto::app::velto_import {

inline constexpr std::string_view kImportTarget = "velto_windows_lib::velto_import";
inline constexpr std::string_view kImportChanged = "velto-import-changed";
inline constexpr std::string_view kHomeLabel = "home";

// The file operations the import uses (the real ones; tests put faulty ones in).
core::store::FileOps& import_file_ops();
void set_import_file_ops(core::store::FileOps* ops);
// The import clock: milliseconds since the process started (tests put their own in).
std::uint64_t import_now_ms();
void set_import_clock(std::function<std::uint64_t()> clock);

std::filesystem::path rows_path(const state::AppState& state, std::string_view user_id);
// "velto-import-changed" to the home windows, then the progress push.
void announce_rows(platform::App& app, const state::AppState& state);
// The error's kind in words ("permission denied", "entity not found").
std::string kind_words(const std::error_code& error);

void resume_rows(platform::App& app, const state::AppState& state, const std::string& user_id);
std::string row_copying(platform::App& app, const state::AppState& state, const std::string& user_id,
                        const std::string& recorder, const core::velto_import::ListedFile& file,
                        const std::optional<std::string>& workspace);
std::optional<core::velto_import::Row> row_waits_for_recorder(platform::App& app, const state::AppState& state,
                                                              const std::string& user_id, const std::string& row_id);
void forget_row(platform::App& app, const state::AppState& state, const std::string& user_id,
                const std::string& row_id);
std::vector<core::velto_import::Row> read_rows(const state::AppState& state, const std::string& user_id);

// The passes' change of one row (found by id afresh under the lock): the change, the prune of
// saved rows 12 hours old, the write, then the announcement. No row of that id: nothing at all.
// `change` gets the row and now.
bool change_row(platform::App& app, const state::AppState& state, const std::string& user_id, const std::string& row_id,
                const std::function<void(core::velto_import::Row&, std::uint64_t)>& change);
// A state change as rows take it: attempts and the next try start again when the state differs.
void set_row_state(core::velto_import::Row& row, core::velto_import::RowState state, std::uint64_t now);

}  // namespace velto::app::velto_import
