#include "app/velto_import/rows.h"

#include <mutex>

#include "app/state/app_state.h"
#include "app/state/uptime.h"
#include "app/velto_import/row_commands.h"
#include "core/base/log.h"
#include "core/settings/settings_file.h"
#include "core/velto_import/decisions.h"
#include "core/velto_import/files.h"
#include "core/velto_import/keys.h"

namespace velto::app::velto_import {
namespace {

namespace vi = core::velto_import;

struct ImportRowsSettings {
    std::mutex mu;
    core::store::FileOps* ops = nullptr;
    std::function<std::uint64_t()> clock;
};
ImportRowsSettings& import_rows_settings() {
    static ImportRowsSettings s;
    return s;
}

// Rows as read under the lock: none when the file is there but could not be read (not written then).
std::optional<std::vector<vi::Row>> import_rows_under_lock(const std::filesystem::path& path) {
    auto rows = vi::read_rows(import_file_ops(), path);
    if (!rows) {
        core::base::log_warn(kImportTarget, "velto import: the rows could not be read ({})",
                             kind_words(rows.error().error));
        return std::nullopt;
    }
    return std::move(*rows);
}

void import_save_rows(const std::filesystem::path& path, const std::vector<vi::Row>& rows) {
    if (const auto error = vi::Row::write_list(import_file_ops(), path, rows))
        core::base::log_warn(kImportTarget, "velto import: the rows could not be saved ({})", kind_words(error));
}

}  // namespace

core::store::FileOps& import_file_ops() {
    auto& s = import_rows_settings();
    std::lock_guard lk(s.mu);
    return s.ops ? *s.ops : core::store::real_file_ops();
}

void set_import_file_ops(core::store::FileOps* ops) {
    auto& s = import_rows_settings();
    std::lock_guard lk(s.mu);
    s.ops = ops;
}

std::uint64_t import_now_ms() {
    std::function<std::uint64_t()> clock;
    {
        auto& s = import_rows_settings();
        std::lock_guard lk(s.mu);
        clock = s.clock;
    }
    return clock ? clock() : state::uptime_ms();
}

void set_import_clock(std::function<std::uint64_t()> clock) {
    auto& s = import_rows_settings();
    std::lock_guard lk(s.mu);
    s.clock = std::move(clock);
}

std::string kind_words(const std::error_code& error) { return core::settings::error_kind_text(error); }

std::filesystem::path rows_path(const state::AppState& state, std::string_view user_id) {
    return vi::import_folder(state.data_folder, user_id) / vi::kRowsFile;
}

void announce_rows(platform::App& app, const state::AppState& state) {
    try {
        app.emit_to(kHomeLabel, kImportChanged, platform::Json(nullptr));
    } catch (...) {}
    push_progress(app, state);
}

void set_row_state(vi::Row& row, vi::RowState state, std::uint64_t now) {
    if (row.state != state) {
        row.attempts = 0;
        row.next_try_ms = 0;
    }
    row.state = state;
    row.changed_ms = now;
}

void resume_rows(platform::App& app, const state::AppState& state, const std::string& user_id) {
    std::size_t changed = 0;
    {
        std::lock_guard lk(vi::file_lock());
        const auto path = rows_path(state, user_id);
        auto rows = import_rows_under_lock(path);
        if (!rows) return;
        for (auto& row : *rows) {
            if (row.owner != user_id) continue;
            if (row.state == vi::RowState::Copying) {
                set_row_state(row, vi::RowState::WaitsForVelto, import_now_ms());
                ++changed;
            } else if (row.state == vi::RowState::Uploading) {
                set_row_state(row, vi::RowState::Queued, import_now_ms());
                ++changed;
            }
        }
        if (changed > 0) import_save_rows(path, *rows);
    }
    if (changed == 0) return;
    core::base::log_info(kImportTarget, "velto import: {} recording(s) an earlier run left unfinished go on", changed);
    announce_rows(app, state);
}

std::string row_copying(platform::App& app, const state::AppState& state, const std::string& user_id,
                        const std::string& recorder, const vi::ListedFile& file,
                        const std::optional<std::string>& workspace) {
    const auto id = vi::row_id(user_id, recorder, file.dir, file.name);
    {
        std::lock_guard lk(vi::file_lock());
        const auto path = rows_path(state, user_id);
        if (auto rows = import_rows_under_lock(path)) {
            const auto now = import_now_ms();
            auto it = std::find_if(rows->begin(), rows->end(), [&](const vi::Row& r) { return r.id == id; });
            if (it != rows->end()) {
                it->workspace = workspace;
                it->cut = false;
                it->listed_seconds = file.seconds;
                set_row_state(*it, vi::RowState::Copying, now);
            } else {
                rows->push_back(vi::Row::from_listing(user_id, recorder, file, workspace, *rows, now));
            }
            import_save_rows(path, *rows);
        }
    }
    announce_rows(app, state);
    return id;
}

std::optional<vi::Row> row_waits_for_recorder(platform::App& app, const state::AppState& state,
                                              const std::string& user_id, const std::string& row_id) {
    std::optional<vi::Row> changed;
    {
        std::lock_guard lk(vi::file_lock());
        const auto path = rows_path(state, user_id);
        auto rows = import_rows_under_lock(path);
        if (!rows) return std::nullopt;
        auto it = std::find_if(rows->begin(), rows->end(), [&](const vi::Row& r) { return r.id == row_id; });
        if (it == rows->end()) return std::nullopt;
        set_row_state(*it, vi::RowState::WaitsForVelto, import_now_ms());
        changed = *it;
        vi::prune_finished_rows(*rows, import_now_ms());
        import_save_rows(path, *rows);
    }
    announce_rows(app, state);
    return changed;
}

void forget_row(platform::App& app, const state::AppState& state, const std::string& user_id,
                const std::string& row_id) {
    const auto folder = vi::import_folder(state.data_folder, user_id);
    // Only a row id of the right form names a file: no text read from rows.json becomes a path.
    if (const auto copy = vi::kept_copy_path(folder, row_id)) (void)import_file_ops().remove(*copy);
    {
        std::lock_guard lk(vi::file_lock());
        const auto path = folder / vi::kRowsFile;
        if (auto rows = import_rows_under_lock(path)) {
            std::erase_if(*rows, [&](const vi::Row& r) { return r.id == row_id; });
            import_save_rows(path, *rows);
        }
    }
    announce_rows(app, state);
}

std::vector<vi::Row> read_rows(const state::AppState& state, const std::string& user_id) {
    std::lock_guard lk(vi::file_lock());
    auto rows = vi::read_rows(import_file_ops(), rows_path(state, user_id));
    return rows ? std::move(*rows) : std::vector<vi::Row>{};
}

bool change_row(platform::App& app, const state::AppState& state, const std::string& user_id, const std::string& row_id,
                const std::function<void(vi::Row&, std::uint64_t)>& change) {
    {
        std::lock_guard lk(vi::file_lock());
        const auto path = rows_path(state, user_id);
        auto rows = import_rows_under_lock(path);
        if (!rows) return false;
        auto it = std::find_if(rows->begin(), rows->end(), [&](const vi::Row& r) { return r.id == row_id; });
        if (it == rows->end()) return false;
        const auto now = import_now_ms();
        change(*it, now);
        vi::prune_finished_rows(*rows, now);
        import_save_rows(path, *rows);
    }
    announce_rows(app, state);
    return true;
}

}  // namespace velto::app::velto_import
