#pragma once
// The operations that change or read one person's take rows as one locked step: each reads
// rows.json under the import file lock, changes the list, writes it back and lets the lock go
// before it tells the interface ("velto-import-changed" to the home windows, then the progress
// push). They are plain blocking calls; the import task and the row commands call them directly.
//
// A rows.json that is there but cannot be read or moved aside is never written over: the change
// is then dropped (the interface is still told).
//
// The rows live in memory here, one list per person, and this file is their one owner: a change
// finds its row through an index and the list is parsed again only when the file on the disk is
// not the text last read or written. A pass that changes many rows holds them (`RowsStep`): its
// changes stay in memory (the Your velto page sees them at once) and the list is written whole
// once per step, and only after that write do the ledger keys, the kept copies' deletion and the
// records of recordings that may leave follow. A failed write fails its step: the changes held are
// dropped and the rows are read from the disk again, so what the disk holds is what goes on.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/store/file_ops.h"
#include "core/velto_import/files.h"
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
// The import clock: milliseconds since 1970 on the wall clock, so that a time kept on the disk
// means the same to the next run (tests put their own in).
std::uint64_t import_now_ms();
void set_import_clock(std::function<std::uint64_t()> clock);
// A time read from the disk. Earlier versions kept the milliseconds since their own run started: such
// a time (below 2020 while the clock reads later) counts as this run's start, so that a wait or a
// window it began is neither over at once nor as long as that run had been up; others stand.
std::uint64_t import_time_from_disk(std::uint64_t ms);

std::filesystem::path rows_path(const state::AppState& state, std::string_view user_id);
// "velto-import-changed" to the home windows, then the progress push.
void announce_rows(platform::App& app, const state::AppState& state);
// The error's kind in words ("permission denied", "entity not found").
std::string kind_words(const std::error_code& error);

// A step's hold on one person's rows (the passes make one on their own thread). The row changes
// this thread makes while it lasts are held; changes from other threads (the page's commands) are
// written at once, together with whatever is held.
class RowsStep {
public:
    RowsStep(platform::App& app, const state::AppState& state, std::string user_id);
    ~RowsStep();  // saves what is still held
    RowsStep(const RowsStep&) = delete;
    RowsStep& operator=(const RowsStep&) = delete;

    // Writes the held changes in one write, then, only when the rows reached the disk: the ledger
    // keys, the deletion of the kept copies named, the leaving records; then the announcement.
    // False when the rows could not be written: the held changes and the actions after them are
    // dropped, and the rows are read from the disk again.
    bool save();
    // True once `every_ms` passed since the step began or last saved, and four times as long as the
    // last save took.
    bool save_due(std::uint64_t every_ms) const;

    // What follows a good save, in this order (the ledger keys through ledger.h's owner; `ledger`,
    // when given, is a view of the file that learns the keys written).
    core::velto_import::Ledger* ledger = nullptr;
    std::vector<std::string> ledger_keys;
    std::vector<std::string> copies_to_drop;  // row ids
    std::vector<core::velto_import::Waiting> leaving;

private:
    platform::App* app_;
    const state::AppState* state_;
    std::string user_id_;
    std::filesystem::path path_;
    bool holding_ = false;
    std::uint64_t generation_ = 0;
    std::uint64_t saved_at_ = 0;
    std::uint64_t save_cost_ = 0;  // ms the last save took
};

// The step this thread holds the person's rows with; none when it holds none.
RowsStep* held_step(const state::AppState& state, std::string_view user_id);

// How often a pass saves its held rows while it goes on.
inline constexpr std::uint64_t kRowsSaveEveryMs = 2'000;

// False when the rows did not read or their change could not be written (the cycle stops there).
bool resume_rows(platform::App& app, const state::AppState& state, const std::string& user_id);
// A row the person removed in this run: a pass that planned its file before the Remove makes no
// row for it again (the ledger holds its key, but a pass reads the ledger once, at its start).
void note_removed(const state::AppState& state, const std::string& user_id, const std::string& row_id);
// Gives the row id, or an empty text when the person removed the row since the pass planned it;
// `saved`, when given, tells whether the change was written or held.
std::string row_copying(platform::App& app, const state::AppState& state, const std::string& user_id,
                        const std::string& recorder, const core::velto_import::ListedFile& file,
                        const std::optional<std::string>& workspace, bool* saved = nullptr);
// The changed row; none when there is no row of the id or the change could not be written.
std::optional<core::velto_import::Row> row_waits_for_recorder(platform::App& app, const state::AppState& state,
                                                              const std::string& user_id, const std::string& row_id);
// Takes the row off the list and deletes its kept copy. A mark of the removal (removed.txt) is written
// before the rows and cleared only once the copy is gone, so that a stop between the two or a copy
// that does not delete leaves nothing to take up again. False when the mark or the rows did not
// read or could not be written.
bool forget_row(platform::App& app, const state::AppState& state, const std::string& user_id,
                const std::string& row_id);
// Ends the removals an earlier step left unfinished: a row still standing for a mark goes, then
// the marked copies are deleted and their marks cleared. The ids still marked (their copy did not
// delete, or their rows did not write); none when the marks do not read (then nothing is done).
std::optional<std::set<std::string>> finish_removals(platform::App& app, const state::AppState& state,
                                                     const std::string& user_id);
std::vector<core::velto_import::Row> read_rows(const state::AppState& state, const std::string& user_id);
// Looks at the person's rows under the lock, without a copy.
void visit_rows(const state::AppState& state, std::string_view user_id,
                const std::function<void(const std::vector<core::velto_import::Row>&)>& look);
// An edit of the whole list under the lock: `edit` answers whether it changed anything (then it is
// saved or held, and announced). False when the rows did not read, `edit` changed nothing, or the
// write failed.
bool edit_rows(platform::App& app, const state::AppState& state, std::string_view user_id,
               const std::function<bool(std::vector<core::velto_import::Row>&)>& edit);
// The row of the id, a copy; none when there is none.
std::optional<core::velto_import::Row> find_row(const state::AppState& state, std::string_view user_id,
                                                std::string_view row_id);

// The passes' change of one row (found by id afresh under the lock): the change, the prune of
// saved rows 12 hours old, the write (or the hold), then the announcement. False when there is no
// row of that id (nothing at all happens) or the write failed. `change` gets the row and now.
bool change_row(platform::App& app, const state::AppState& state, const std::string& user_id, const std::string& row_id,
                const std::function<void(core::velto_import::Row&, std::uint64_t)>& change);
// A state change as rows take it: attempts and the next try start again when the state differs.
void set_row_state(core::velto_import::Row& row, core::velto_import::RowState state, std::uint64_t now);

}  // namespace velto::app::velto_import
