#include "app/velto_import/row_commands.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "app/handoff/handoff.h"
#include "app/state/app_state.h"
#include "app/velto_import/hold_points.h"
#include "app/velto_import/ledger.h"
#include "app/velto_import/rows.h"
#include "app/velto_import/task.h"
#include "core/base/log.h"
#include "core/recorder/switches.h"
#include "core/service/recording_jobs.h"
#include "core/store/file_ops.h"
#include "core/velto_import/decisions.h"
#include "core/velto_import/files.h"
#include "core/velto_import/keys.h"

namespace velto::app::velto_import {
namespace {

namespace vi = core::velto_import;

struct CopyProgressRecord {
    std::mutex mu;
    std::optional<std::string> user_id;
    std::uint32_t number = 0;
    std::uint32_t files = 0;
    std::atomic<std::uint64_t> counter{0};
};
CopyProgressRecord& copy_progress_record() {
    static CopyProgressRecord record;
    return record;
}

std::optional<std::string> row_command_signed_in(const state::AppState& state) {
    if (!state.session) return std::nullopt;
    auto user = state.session->signed_in_user();
    if (!user) return std::nullopt;
    return user->id;
}

// The checks both commands make first: the window, the switch, the person.
std::expected<std::string, std::string> row_command_person(const state::AppState& state, std::string_view window) {
    if (window != kHomeLabel) return std::unexpected(std::string("not from this window"));
    if (!core::recorder::RecorderSwitches::current().import) return std::unexpected(std::string("not available"));
    auto person = row_command_signed_in(state);
    if (!person) return std::unexpected(std::string("signed out"));
    return *person;
}

std::vector<vi::TakeGroup> row_command_groups(const std::filesystem::path& folder) {
    std::lock_guard lk(vi::take_groups_lock());
    auto read = vi::read_take_groups(import_file_ops(), folder / vi::kTakeGroupsFile);
    return read ? std::move(*read) : std::vector<vi::TakeGroup>{};
}

bool held_for_takes(const state::AppState& state, const std::string& person, const vi::Row& row) {
    return vi::held_for_its_takes(row, row_command_groups(vi::import_folder(state.data_folder, person)),
                                  read_rows(state, person), import_now_ms());
}

// The group of the take counts as having waited its whole time; false when that did not reach the disk.
bool end_take_wait(const std::filesystem::path& folder, const std::string& name) {
    std::lock_guard lk(vi::take_groups_lock());
    auto& ops = import_file_ops();
    const auto path = folder / vi::kTakeGroupsFile;
    auto groups = vi::read_take_groups(ops, path);
    if (!groups) return false;
    bool changed = false;
    for (auto& g : *groups)
        if (std::find(g.names.begin(), g.names.end(), name) != g.names.end() && g.waited_ms < vi::kJoinWindowMs) {
            g.waited_ms = vi::kJoinWindowMs;
            changed = true;
        }
    if (!changed) return true;
    if (const auto ec = vi::TakeGroup::write_list(ops, path, *groups)) {
        core::base::log_warn(kImportTarget,
                             "velto import: the end of a paused recording's wait could not be saved ({})",
                             kind_words(ec));
        return false;
    }
    core::base::log_info(kImportTarget, "velto import: the person sends a paused recording's takes that are here");
    return true;
}

}  // namespace

std::expected<void, std::string> remove_row(platform::App& app, const state::AppState& state, std::string_view window,
                                            const std::string& id, bool confirmed) {
    if (window != kHomeLabel) return std::unexpected(std::string("not from this window"));
    if (!confirmed) return std::unexpected(std::string("needs the confirmation"));
    auto person = row_command_person(state, window);
    if (!person) return std::unexpected(person.error());
    const auto row = find_row(state, *person, id);
    // Only the person's own row, and only one that ended badly, waits for a velto that may never
    // come back, or waits here for another take of its recording that may never come.
    if (!row || row->owner != *person || (!may_remove(row->state) && !held_for_takes(state, *person, *row)))
        return std::unexpected(std::string("not now"));
    // A pass under way that planned the file before this makes no row for it again.
    note_removed(state, *person, id);
    // A row waiting for its velto would be copied again if a stop came between the key and the
    // row's end (such a row is copied whatever the ledger holds): it stops as failed first.
    if (row->state == vi::RowState::WaitsForVelto &&
        !change_row(app, state, *person, id,
                    [](vi::Row& r, std::uint64_t now) { set_row_state(r, vi::RowState::Failed, now); }))
        return std::unexpected(std::string("not removed"));
    // The key goes in beside whatever a running pass adds: the ledger has one owner.
    if (auto written = add_ledger_keys(state, *person, {ledger_key_of(*row)}); !written) {
        core::base::log_warn(kImportTarget, "velto import: the ledger could not be written ({}): nothing removed",
                             written.error());
        return std::unexpected(std::string("not removed"));
    }
    hold_for_test(kHoldInRemove);
    forget_row(app, state, *person, id);
    return {};
}

std::expected<void, std::string> try_row_again(platform::App& app, const state::AppState& state,
                                               std::string_view window, const std::string& id) {
    auto person = row_command_person(state, window);
    if (!person) return std::unexpected(person.error());
    const auto folder = vi::import_folder(state.data_folder, *person);
    std::vector<vi::TakeGroup> groups;
    {
        std::lock_guard lk(vi::take_groups_lock());
        if (auto read = vi::read_take_groups(import_file_ops(), folder / vi::kTakeGroupsFile))
            groups = std::move(*read);
    }
    const auto row = find_row(state, *person, id);
    if (!row) return std::unexpected(std::string("no such row"));
    // A take that waits here for another take of its recording: the wait ends, and the takes that
    // are here go up together, as one note.
    if (row->owner == *person && vi::held_for_its_takes(*row, groups, read_rows(state, *person), import_now_ms())) {
        if (!end_take_wait(folder, row->name)) return std::unexpected(std::string("not saved"));
        start_pass(app);
        return {};
    }
    bool taken = false;
    const bool written = edit_rows(app, state, *person, [&](std::vector<vi::Row>& rows) {
        const auto before = rows;
        taken = vi::try_again_rows(rows, groups, *person, id, import_now_ms());
        // A row whose kept copy is gone has nothing to send: its file is copied from the velto
        // again (and when the velto no longer has it, the next listing says so).
        for (std::size_t i = 0; taken && i < rows.size(); ++i) {
            if (rows[i].state != vi::RowState::Queued || before[i].state == vi::RowState::Queued) continue;
            const auto copy = vi::kept_copy_path(folder, rows[i].id);
            if (!copy) continue;
            const auto there = import_file_ops().status(*copy, core::store::FollowLinks::No);
            if (!there && core::store::is_not_found(there.error())) rows[i].state = vi::RowState::WaitsForVelto;
        }
        return taken;
    });
    if (!taken) return std::unexpected(std::string("not now"));
    // The page hears that it took only when the rows say so on the disk.
    if (!written) return std::unexpected(std::string("not saved"));
    start_pass(app);
    return {};
}

std::expected<std::optional<std::string>, std::string> row_note_to_open(platform::App& app,
                                                                        const state::AppState& state,
                                                                        std::string_view window,
                                                                        const std::string& id) {
    auto person = row_command_person(state, window);
    if (!person) return std::unexpected(person.error());
    const auto row = find_row(state, *person, id);
    if (!row || row->owner != *person || !row->recording_id) return std::unexpected(std::string("no such row"));
    const auto token = state.session->token_for_user(*person);
    if (!token || !state.api) return std::unexpected(std::string("signed out"));
    // Asked in the row's workspace: a team workspace's note is not found outside it.
    const auto held = state.api->with_workspace_opt(row->workspace).recording_held(*token, *row->recording_id);
    if (held || held.error().kind != core::service::ApiError::Kind::Http || held.error().status != 404)
        return *row->recording_id;
    core::base::log_info(kImportTarget,
                         "velto import: the account no longer holds the note of row {}; it leaves the list", id);
    // Every take of that note leaves with it (a paused recording joined is one note, one row shown).
    for (const auto& r : read_rows(state, *person))
        if (r.owner == *person && r.recording_id == row->recording_id) forget_row(app, state, *person, r.id);
    return std::nullopt;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> copy_progress(std::string_view user_id) {
    auto& r = copy_progress_record();
    std::lock_guard lk(r.mu);
    if (!r.user_id || *r.user_id != user_id) return std::nullopt;
    return std::pair{r.number, r.files};
}

void set_copy_progress(const std::string& user_id, std::uint32_t number, std::uint32_t files) {
    auto& r = copy_progress_record();
    std::lock_guard lk(r.mu);
    r.user_id = user_id;
    r.number = number;
    r.files = files;
}

void clear_copy_progress() {
    auto& r = copy_progress_record();
    {
        std::lock_guard lk(r.mu);
        r.user_id.reset();
        r.number = r.files = 0;
    }
    r.counter.fetch_add(1);
}

std::uint64_t copy_progress_counter() { return copy_progress_record().counter.load(); }

std::string progress_script(const std::optional<vi::Progress>& progress) {
    const auto payload = progress ? fmt::format("{{done:{},total:{},finished:{}}}", progress->done, progress->total,
                                                progress->finished ? "true" : "false")
                                  : std::string("{done:0,total:0,finished:false}");
    return "window.__VELTO_IMPORT_PROGRESS__=" + payload +
           ";window.dispatchEvent(new CustomEvent('velto:import-progress',{detail:window.__VELTO_IMPORT_PROGRESS__}))";
}

void push_progress(platform::App& app, const state::AppState& state) {
    std::optional<vi::Progress> progress;
    if (core::recorder::RecorderSwitches::current().import)
        if (const auto person = row_command_signed_in(state))
            visit_rows(state, *person, [&](const std::vector<vi::Row>& rows) {
                progress = vi::progress_of_rows(rows, *person, import_now_ms());
            });
    handoff::run_in_web_window(app, state, progress_script(progress));
}

}  // namespace velto::app::velto_import
