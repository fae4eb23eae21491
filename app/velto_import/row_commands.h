#pragma once
// The home window's two actions on a row that ended badly (remove it from this PC, try it again),
// the record of the recording being copied now, and the progress script every change of the rows
// pushes into the web window (window global __VELTO_IMPORT_PROGRESS__, page event
// velto:import-progress).
//
// Locks: COPY_PROGRESS's own, held only to copy its fields; the commands take the import file
// lock only around reading and writing rows.json.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/velto_import/decisions.h"
#include "platform/app_shell.h"

namespace velto::app::state {
struct AppState;
}  // namespace velto::app::state

namespace velto::app::velto_import {

// Whether the person may remove a row: one that ended badly, or one that waits for its velto (which
// may never come back). Rows on their way (copying, queued, uploading, waiting for the service or the
// person's sign-in or consent) and saved rows are not removed.
inline bool may_remove(core::velto_import::RowState s) {
    return core::velto_import::is_stopped(s) || s == core::velto_import::RowState::WaitsForVelto;
}

// velto_import_remove and velto_import_try_again: nothing, or the failure text for the interface.
std::expected<void, std::string> remove_row(platform::App& app, const state::AppState& state, std::string_view window,
                                            const std::string& id, bool confirmed);
std::expected<void, std::string> try_row_again(platform::App& app, const state::AppState& state,
                                               std::string_view window, const std::string& id);

// velto_import_open: the note of the person's row, to open, once the account is asked whether it
// still holds it; none when it no longer does (the service answers 404), and the row then leaves the
// list. A service that does not answer leaves the note to its page. Blocks: run it on the pool.
std::expected<std::optional<std::string>, std::string> row_note_to_open(platform::App& app,
                                                                        const state::AppState& state,
                                                                        std::string_view window, const std::string& id);

// COPY_PROGRESS: (file number, number of files) for exactly that person, else none.
std::optional<std::pair<std::uint32_t, std::uint32_t>> copy_progress(std::string_view user_id);
void set_copy_progress(const std::string& user_id, std::uint32_t number, std::uint32_t files);
// Empties the record and raises its change counter.
void clear_copy_progress();
std::uint64_t copy_progress_counter();

std::string progress_script(const std::optional<core::velto_import::Progress>& progress);
// The person's progress summary into the web window (the zero payload with the switch off or
// nobody signed in).
void push_progress(platform::App& app, const state::AppState& state);

}  // namespace velto::app::velto_import
