#include "app/velto_import/rows.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>
#include <unordered_map>

#include "app/state/app_state.h"
#include "app/state/uptime.h"
#include "app/velto_import/hold_points.h"
#include "app/velto_import/ledger.h"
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

// One person's rows as this process holds them. `disk` is the text last read or written (none:
// not known, the next look reads the file); `missing` says the file was not there.
struct RowsBook {
    bool loaded = false;
    std::vector<vi::Row> rows;
    std::unordered_map<std::string, std::size_t> index;  // row id -> first row of it
    bool index_ok = false;
    std::optional<std::uint64_t> next_order;  // one above the highest order (none: not counted yet)
    std::optional<std::string> disk;
    bool missing = false;
    bool dirty = false;            // memory is ahead of the disk
    bool prune = false;            // a change asked for the prune of old saved rows
    bool announce = false;         // a held change waits for its announcement
    std::uint64_t generation = 0;  // counts the times the memory was dropped
    std::optional<std::thread::id> holder;
    RowsStep* step = nullptr;  // the holder's
};

// Every book, under the import file lock.
std::map<std::filesystem::path, RowsBook>& rows_books() {
    static auto* books = new std::map<std::filesystem::path, RowsBook>;  // passes may outlive main
    return *books;
}

void drop_book(RowsBook& b) {
    b.loaded = false;
    b.rows.clear();
    b.rows.shrink_to_fit();
    b.index.clear();
    b.index_ok = false;
    b.next_order.reset();
    b.disk.reset();
    b.missing = false;
    b.dirty = false;
    b.prune = false;
    ++b.generation;
}

bool held_here(const RowsBook& b) { return b.holder && *b.holder == std::this_thread::get_id(); }

// Under the lock: the person's rows, read again only when the disk holds another text. None when
// the file is there but could not be read (it is not written then).
RowsBook* open_book(const std::filesystem::path& path) {
    auto& b = rows_books()[path];
    if (b.loaded && (b.dirty || held_here(b))) return &b;
    auto& ops = import_file_ops();
    auto text = ops.read(path);
    if (b.loaded) {
        if (text && b.disk && *text == *b.disk) return &b;
        if (!text && text.error().kind == core::base::ReadFailure::Missing && b.missing) return &b;
    }
    auto rows = vi::read_rows(ops, path);
    if (rows)
        for (auto& r : *rows) {
            r.changed_ms = import_time_from_disk(r.changed_ms);
            r.started_ms = import_time_from_disk(r.started_ms);
        }
    if (!rows) {
        core::base::log_warn(kImportTarget, "velto import: the rows could not be read ({})",
                             kind_words(rows.error().error));
        drop_book(b);
        return nullptr;
    }
    b.loaded = true;
    b.rows = std::move(*rows);
    b.index_ok = false;
    b.next_order.reset();
    b.dirty = b.prune = false;
    b.missing = !text && text.error().kind == core::base::ReadFailure::Missing;
    // The text these rows came from: the next look parses the file again only when it changed.
    if (text)
        b.disk = std::move(*text);
    else
        b.disk.reset();
    return &b;
}

vi::Row* book_row(RowsBook& b, std::string_view id) {
    if (!b.index_ok) {
        b.index.clear();
        b.index.reserve(b.rows.size());
        for (std::size_t i = 0; i < b.rows.size(); ++i) b.index.emplace(b.rows[i].id, i);
        b.index_ok = true;
    }
    const auto it = b.index.find(std::string(id));
    return it == b.index.end() ? nullptr : &b.rows[it->second];
}

// The rows file replaced by the text (a test build can refuse it, see hold_points.h).
std::error_code write_rows_file(const std::filesystem::path& path, const std::string& text) {
    if (refused_for_test(kFailRowsWrite, path.parent_path())) return std::make_error_code(std::errc::io_error);
    return vi::write_replace(import_file_ops(), path, text);
}

// Under the lock: writes the whole list; a failure drops the memory (the disk's rows count).
bool write_book(const std::filesystem::path& path, RowsBook& b) {
    if (b.prune) {
        const auto before = b.rows.size();
        vi::prune_finished_rows(b.rows, import_now_ms());
        if (b.rows.size() != before) {
            b.index_ok = false;
            b.next_order.reset();
        }
    }
    auto text = vi::rows_text(b.rows);
    if (const auto error = write_rows_file(path, text)) {
        core::base::log_warn(kImportTarget, "velto import: the rows could not be saved ({})", kind_words(error));
        drop_book(b);
        return false;
    }
    b.disk = std::move(text);
    b.missing = false;
    b.dirty = b.prune = false;
    return true;
}

enum class Settled : std::uint8_t { Written, Held, Failed };

// Under the lock: whether another thread's step holds changes the disk does not have yet. A change
// made beside it keeps the memory as it was (`Beside`), so that only its own change is written.
bool held_elsewhere(const RowsBook& b) { return b.holder && !held_here(b) && b.dirty; }
struct Beside {
    explicit Beside(const RowsBook& b) {
        if (held_elsewhere(b)) before = b.rows;
    }
    std::optional<std::vector<vi::Row>> before;
};

// Under the lock: the rows the disk holds, with the change from `before` to the memory made to them
// (rows gone, rows changed or new), written. None of the step's held changes goes with it: a saved
// row whose record of what may leave is not yet written must not reach the disk before its step
// writes that record. The change stays in the memory, for the step's own write.
bool write_beside(const std::filesystem::path& path, RowsBook& b, const std::vector<vi::Row>& before) {
    std::vector<vi::Row> disk;
    if (b.disk) {
        auto parsed = vi::parse_rows(*b.disk);
        if (!parsed) return false;
        disk = std::move(*parsed);
    }
    std::unordered_map<std::string_view, const vi::Row*> was;
    std::set<std::string_view> now;
    for (const auto& r : before) was.emplace(r.id, &r);
    for (const auto& r : b.rows) now.insert(r.id);
    std::erase_if(disk, [&](const vi::Row& r) { return was.contains(r.id) && !now.contains(r.id); });
    for (const auto& r : b.rows) {
        const auto old = was.find(r.id);
        if (old != was.end() && *old->second == r) continue;
        const auto on_disk = std::find_if(disk.begin(), disk.end(), [&](const vi::Row& d) { return d.id == r.id; });
        if (on_disk != disk.end())
            *on_disk = r;
        else
            disk.push_back(r);
    }
    auto text = vi::rows_text(disk);
    if (const auto error = write_rows_file(path, text)) {
        core::base::log_warn(kImportTarget, "velto import: the rows could not be saved ({})", kind_words(error));
        return false;
    }
    b.disk = std::move(text);
    b.missing = false;
    return true;
}

// Under the lock, after a change: held for the step that holds the rows on this thread, written
// beside the step another thread holds, else written.
Settled settle_book(const std::filesystem::path& path, RowsBook& b, bool prune, const Beside& beside) {
    if (beside.before) {
        if (write_beside(path, b, *beside.before)) return Settled::Written;
        // Not on the disk: the memory goes back to what it was, and the change is lost.
        b.rows = *beside.before;
        b.index_ok = false;
        b.next_order.reset();
        return Settled::Failed;
    }
    b.dirty = true;
    b.prune = b.prune || prune;
    if (held_here(b)) {
        b.announce = true;
        return Settled::Held;
    }
    return write_book(path, b) ? Settled::Written : Settled::Failed;
}

// Under the lock: the row ids whose removal is not finished (removed.txt). A missing file holds
// none; lines that are no row id are passed over (no text read from the file becomes a path).
std::expected<std::set<std::string>, std::error_code> read_removal_marks(const std::filesystem::path& folder) {
    auto& ops = import_file_ops();
    auto text = ops.read(folder / vi::kRemovedFile, vi::kRemovedReadLimit);
    if (!text) {
        if (text.error().kind == core::base::ReadFailure::Missing) return std::set<std::string>{};
        // More ids than removals ever wait at once: the file is not velto's doing. It is kept
        // beside it with its bytes and the list starts again.
        if (core::base::is_too_large(text.error())) {
            if (auto aside = core::store::set_aside(ops, folder / vi::kRemovedFile); !aside) {
                core::base::log_warn(kImportTarget,
                                     "velto import: the list of removed recordings is larger than the {} bytes it can "
                                     "hold and could not be set aside ({})",
                                     vi::kRemovedReadLimit, kind_words(aside.error()));
                return std::unexpected(aside.error());
            }
            core::base::log_warn(kImportTarget,
                                 "velto import: the list of removed recordings is larger than the {} bytes it can "
                                 "hold: it is kept as removed.txt.unreadable-<time> and read as empty",
                                 vi::kRemovedReadLimit);
            return std::set<std::string>{};
        }
        return std::unexpected(text.error().code ? text.error().code : std::make_error_code(std::errc::io_error));
    }
    std::set<std::string> ids;
    std::string_view rest = *text;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        auto line = rest.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (vi::kept_copy_path(folder, line)) ids.emplace(line);
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return ids;
}

std::error_code write_removal_marks(const std::filesystem::path& folder, const std::set<std::string>& ids) {
    std::string text;
    for (const auto& id : ids) text += id + "\n";
    return vi::write_replace(import_file_ops(), folder / vi::kRemovedFile, text);
}

// Under the lock: the marks of the ids taken off (those not marked change nothing).
void clear_removal_marks(const std::filesystem::path& folder, const std::vector<std::string>& ids) {
    auto marks = read_removal_marks(folder);
    if (!marks) return;
    std::size_t cleared = 0;
    for (const auto& id : ids) cleared += marks->erase(id);
    if (cleared == 0) return;
    if (const auto error = write_removal_marks(folder, *marks))
        core::base::log_warn(kImportTarget, "velto import: the list of removed recordings could not be saved ({})",
                             kind_words(error));
}

// Deletes the kept copies of the ids and then clears their marks; a copy that did not go keeps its
// mark, so that a later cycle deletes it. The ids whose copy is gone.
std::vector<std::string> drop_removed_copies(const std::filesystem::path& folder, const std::vector<std::string>& ids) {
    std::vector<std::string> gone;
    for (const auto& id : ids) {
        const auto copy = vi::kept_copy_path(folder, id);
        if (!copy) continue;
        const auto error = fail_once_for_test(kFailCopyDelete) ? std::make_error_code(std::errc::permission_denied)
                                                               : import_file_ops().remove(*copy);
        if (!error || core::store::is_not_found(error))
            gone.push_back(id);
        else
            core::base::log_warn(kImportTarget,
                                 "velto import: a kept copy could not be deleted ({}); it is tried again",
                                 kind_words(error));
    }
    if (!gone.empty()) {
        std::lock_guard lk(vi::file_lock());
        clear_removal_marks(folder, gone);
    }
    return gone;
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
    if (clock) return clock();
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return static_cast<std::uint64_t>(
        std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(since).count()));
}

std::uint64_t import_time_from_disk(std::uint64_t ms) {
    if (ms >= vi::kWallClockFloorMs) return ms;
    const auto now = import_now_ms();
    if (now < vi::kWallClockFloorMs) return ms;  // a clock of the tests' own
    const auto up = state::uptime_ms();
    return now > up ? now - up : now;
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

RowsStep::RowsStep(platform::App& app, const state::AppState& state, std::string user_id)
    : app_(&app), state_(&state), user_id_(std::move(user_id)), path_(rows_path(state, user_id_)) {
    std::lock_guard lk(vi::file_lock());
    // What the disk holds now is what the step starts from (another writer may have changed it).
    (void)open_book(path_);
    auto& b = rows_books()[path_];
    if (!b.holder) {
        b.holder = std::this_thread::get_id();
        b.step = this;
        holding_ = true;
    }
    generation_ = b.generation;
    saved_at_ = import_now_ms();
}

RowsStep::~RowsStep() {
    (void)save();
    std::lock_guard lk(vi::file_lock());
    auto& b = rows_books()[path_];
    if (holding_) {
        b.holder.reset();
        b.step = nullptr;
    }
}

RowsStep* held_step(const state::AppState& state, std::string_view user_id) {
    std::lock_guard lk(vi::file_lock());
    auto& b = rows_books()[rows_path(state, user_id)];
    return held_here(b) ? b.step : nullptr;
}

bool RowsStep::save_due(std::uint64_t every_ms) const {
    const auto now = import_now_ms();
    // However large the rows grow, their writes take at most a fifth of the step's time.
    return now < saved_at_ || now - saved_at_ >= std::max(every_ms, 4 * save_cost_);
}

namespace {

// The records of recordings that may leave, put into leaving.json (each replaces the one of its
// file). False when the list could not be written; a list that neither reads nor moves aside is
// left as it is and counts as not written.
bool put_leaving(const std::filesystem::path& folder, std::vector<vi::Waiting>& records) {
    std::lock_guard lk(vi::file_lock());
    auto& ops = import_file_ops();
    const auto path = folder / vi::kLeavingFile;
    auto list = vi::read_waiting(ops, path);
    std::error_code ec;
    if (!list) {
        ec = list.error().error;
    } else {
        std::set<std::tuple<std::string, std::string, std::string, std::string>> fresh;
        for (const auto& w : records) fresh.emplace(w.owner, w.mac12, w.dir, w.name);
        std::erase_if(
            *list, [&](const vi::Waiting& w) { return fresh.contains(std::tuple(w.owner, w.mac12, w.dir, w.name)); });
        for (auto& w : records) list->push_back(std::move(w));
        ec = vi::Waiting::write_list(ops, path, *list);
    }
    if (!ec) return true;
    core::base::log_warn(kImportTarget,
                         "velto import: the list of recordings that may leave the velto could not be saved ({})",
                         kind_words(ec));
    return false;
}

}  // namespace

bool RowsStep::save() {
    bool ok = true;
    bool announce = false;
    const auto began = import_now_ms();
    const auto folder = vi::import_folder(state_->data_folder, user_id_);
    // The records of recordings that may leave go first: a row that says saved always has its
    // record on the disk (a record whose row did not follow is harmless: the look asks the account
    // before anything leaves). When they cannot be written, the rows are not written either.
    if (!leaving.empty()) {
        ok = put_leaving(folder, leaving);
        if (ok) hold_for_test(kHoldAfterLeaving);
    }
    bool rows_written = false;
    {
        std::lock_guard lk(vi::file_lock());
        auto& b = rows_books()[path_];
        // The memory was dropped since the step began: what it held is lost, the step failed.
        if (b.generation != generation_)
            ok = false;
        else if (!ok)
            drop_book(b);
        else if (b.dirty)
            ok = rows_written = write_book(path_, b);
        generation_ = b.generation;
        announce = b.announce;
        b.announce = false;
    }
    saved_at_ = import_now_ms();
    save_cost_ = saved_at_ >= began ? saved_at_ - began : 0;
    // A key that did not reach the ledger fails the step as a row would: the copies stay. The next
    // pass puts the keys of the saved rows it finds into the ledger again. The keys go to the file
    // through its one owner (added to what it holds now); the pass's own view of it follows.
    if (ok && rows_written && (!ledger_keys.empty() || !copies_to_drop.empty())) hold_for_test(kHoldAfterRows);
    if (ok && !ledger_keys.empty()) {
        if (auto written = add_ledger_keys(*state_, user_id_, ledger_keys); !written) {
            core::base::log_warn(kImportTarget, "velto import: the ledger could not be written ({})", written.error());
            ok = false;
        } else {
            if (ledger) ledger->keys.insert(ledger_keys.begin(), ledger_keys.end());
            hold_for_test(kHoldAfterLedger);
        }
    }
    if (ok && !copies_to_drop.empty()) {
        (void)drop_removed_copies(folder, copies_to_drop);
        hold_for_test(kHoldAfterCopiesGo);
    }
    ledger_keys.clear();
    copies_to_drop.clear();
    leaving.clear();
    if (announce || !ok) announce_rows(*app_, *state_);
    return ok;
}

bool resume_rows(platform::App& app, const state::AppState& state, const std::string& user_id) {
    std::size_t changed = 0;
    Settled settled = Settled::Written;
    {
        std::lock_guard lk(vi::file_lock());
        const auto path = rows_path(state, user_id);
        auto* b = open_book(path);
        if (!b) return false;
        const Beside beside(*b);
        for (auto& row : b->rows) {
            if (row.owner != user_id) continue;
            if (row.state == vi::RowState::Copying) {
                set_row_state(row, vi::RowState::WaitsForVelto, import_now_ms());
                ++changed;
            } else if (row.state == vi::RowState::Uploading) {
                set_row_state(row, vi::RowState::Queued, import_now_ms());
                ++changed;
            }
        }
        if (changed > 0) settled = settle_book(path, *b, false, beside);
    }
    if (changed == 0) return true;
    if (settled != Settled::Failed)
        core::base::log_info(kImportTarget, "velto import: {} recording(s) an earlier run left unfinished go on",
                             changed);
    if (settled != Settled::Held) announce_rows(app, state);
    return settled != Settled::Failed;
}

namespace {
// The rows files and row ids of the rows removed in this run, under the import file lock.
std::set<std::string>& removed_in_this_run() {
    static std::set<std::string> ids;
    return ids;
}
}  // namespace

void note_removed(const state::AppState& state, const std::string& user_id, const std::string& row_id) {
    std::lock_guard lk(vi::file_lock());
    removed_in_this_run().insert(rows_path(state, user_id).string() + "\n" + row_id);
}

std::string row_copying(platform::App& app, const state::AppState& state, const std::string& user_id,
                        const std::string& recorder, const vi::ListedFile& file,
                        const std::optional<std::string>& workspace, bool* saved) {
    const auto id = vi::row_id(user_id, recorder, file.dir, file.name);
    Settled settled = Settled::Failed;
    {
        std::lock_guard lk(vi::file_lock());
        const auto path = rows_path(state, user_id);
        if (auto* b = open_book(path)) {
            const Beside beside(*b);
            const auto now = import_now_ms();
            auto* row = book_row(*b, id);
            // A recording the person removed (in this run, or in one whose removal did not finish)
            // is not taken up again, whatever row still stands for it.
            const auto marks = read_removal_marks(path.parent_path());
            if (!marks) return {};
            if (removed_in_this_run().contains(path.string() + "\n" + id) || marks->contains(id)) {
                if (saved) *saved = true;
                return {};
            }
            if (row) {
                row->workspace = workspace;
                row->cut = false;
                row->listed_seconds = file.seconds;
                set_row_state(*row, vi::RowState::Copying, now);
            } else {
                if (!b->next_order) {
                    std::uint64_t order = 0;
                    for (const auto& r : b->rows) order = std::max(order, r.order + 1);
                    b->next_order = order;
                }
                auto fresh = vi::Row::from_listing(user_id, recorder, file, workspace, {}, now);
                fresh.order = (*b->next_order)++;
                b->rows.push_back(std::move(fresh));
                if (b->index_ok) b->index.emplace(id, b->rows.size() - 1);
            }
            settled = settle_book(path, *b, false, beside);
        }
    }
    if (saved) *saved = settled != Settled::Failed;
    if (settled != Settled::Held) announce_rows(app, state);
    return id;
}

std::optional<vi::Row> row_waits_for_recorder(platform::App& app, const state::AppState& state,
                                              const std::string& user_id, const std::string& row_id) {
    std::optional<vi::Row> changed;
    Settled settled = Settled::Written;
    {
        std::lock_guard lk(vi::file_lock());
        const auto path = rows_path(state, user_id);
        auto* b = open_book(path);
        if (!b) return std::nullopt;
        auto* row = book_row(*b, row_id);
        if (!row) return std::nullopt;
        const Beside beside(*b);
        set_row_state(*row, vi::RowState::WaitsForVelto, import_now_ms());
        changed = *row;
        settled = settle_book(path, *b, true, beside);
    }
    if (settled != Settled::Held) announce_rows(app, state);
    if (settled == Settled::Failed) return std::nullopt;
    return changed;
}

bool forget_row(platform::App& app, const state::AppState& state, const std::string& user_id,
                const std::string& row_id) {
    const auto folder = vi::import_folder(state.data_folder, user_id);
    Settled settled = Settled::Failed;
    RowsStep* holder = nullptr;
    {
        std::lock_guard lk(vi::file_lock());
        const auto path = folder / vi::kRowsFile;
        // The mark goes first and lasts until the copy is gone: a stop after the rows, or a copy that
        // does not delete, leaves the copy to be deleted later, never to come back as a recording.
        auto marks = read_removal_marks(folder);
        if (marks && vi::kept_copy_path(folder, row_id) && marks->insert(row_id).second)
            if (const auto error = write_removal_marks(folder, *marks)) marks = std::unexpected(error);
        if (!marks) {
            core::base::log_warn(kImportTarget, "velto import: the list of removed recordings could not be saved ({})",
                                 kind_words(marks.error()));
        } else if (auto* b = open_book(path)) {
            const Beside beside(*b);
            if (std::erase_if(b->rows, [&](const vi::Row& r) { return r.id == row_id; }) > 0) {
                b->index_ok = false;
                b->next_order.reset();
            }
            settled = settle_book(path, *b, false, beside);
            if (settled == Settled::Held) holder = b->step;
        }
    }
    if (settled != Settled::Failed) hold_for_test(kHoldInForget);
    // The copy goes only once the row's end is on the disk: a row left standing keeps the copy it
    // needs. Only a row id of the right form names a file: no text read from rows.json becomes a path.
    if (settled == Settled::Held && holder)
        holder->copies_to_drop.push_back(row_id);
    else if (settled == Settled::Written)
        (void)drop_removed_copies(folder, {row_id});
    if (settled != Settled::Held) announce_rows(app, state);
    return settled != Settled::Failed;
}

std::optional<std::set<std::string>> finish_removals(platform::App& app, const state::AppState& state,
                                                     const std::string& user_id) {
    const auto folder = vi::import_folder(state.data_folder, user_id);
    std::vector<std::string> ids;
    Settled settled = Settled::Written;
    bool ended = false;
    {
        std::lock_guard lk(vi::file_lock());
        auto marks = read_removal_marks(folder);
        if (!marks) return std::nullopt;
        if (marks->empty()) return std::set<std::string>{};
        auto* b = open_book(folder / vi::kRowsFile);
        if (!b) return *marks;
        // A row still standing for a mark is a removal stopped before its rows were written: it ends.
        const Beside beside(*b);
        if (std::erase_if(b->rows, [&](const vi::Row& r) { return marks->contains(r.id); }) > 0) {
            b->index_ok = false;
            b->next_order.reset();
            settled = settle_book(folder / vi::kRowsFile, *b, false, beside);
            ended = true;
        }
        if (settled != Settled::Written) return *marks;
        ids.assign(marks->begin(), marks->end());
    }
    if (ended) announce_rows(app, state);
    std::set<std::string> left(ids.begin(), ids.end());
    for (const auto& id : drop_removed_copies(folder, ids)) left.erase(id);
    if (left.size() < ids.size())
        core::base::log_info(kImportTarget, "velto import: {} removed recording(s) left this PC",
                             ids.size() - left.size());
    return left;
}

std::vector<vi::Row> read_rows(const state::AppState& state, const std::string& user_id) {
    std::lock_guard lk(vi::file_lock());
    auto* b = open_book(rows_path(state, user_id));
    return b ? b->rows : std::vector<vi::Row>{};
}

void visit_rows(const state::AppState& state, std::string_view user_id,
                const std::function<void(const std::vector<vi::Row>&)>& look) {
    static const std::vector<vi::Row> kNone;
    std::lock_guard lk(vi::file_lock());
    auto* b = open_book(rows_path(state, user_id));
    look(b ? b->rows : kNone);
}

std::optional<vi::Row> find_row(const state::AppState& state, std::string_view user_id, std::string_view row_id) {
    std::lock_guard lk(vi::file_lock());
    auto* b = open_book(rows_path(state, user_id));
    if (!b) return std::nullopt;
    const auto* row = book_row(*b, row_id);
    return row ? std::optional<vi::Row>(*row) : std::nullopt;
}

bool edit_rows(platform::App& app, const state::AppState& state, std::string_view user_id,
               const std::function<bool(std::vector<vi::Row>&)>& edit) {
    Settled settled = Settled::Failed;
    {
        std::lock_guard lk(vi::file_lock());
        const auto path = rows_path(state, user_id);
        auto* b = open_book(path);
        if (!b) return false;
        const Beside beside(*b);
        if (!edit(b->rows)) return false;
        b->index_ok = false;
        b->next_order.reset();
        settled = settle_book(path, *b, false, beside);
    }
    if (settled != Settled::Held) announce_rows(app, state);
    return settled != Settled::Failed;
}

bool change_row(platform::App& app, const state::AppState& state, const std::string& user_id, const std::string& row_id,
                const std::function<void(vi::Row&, std::uint64_t)>& change) {
    Settled settled = Settled::Failed;
    {
        std::lock_guard lk(vi::file_lock());
        const auto path = rows_path(state, user_id);
        auto* b = open_book(path);
        if (!b) return false;
        auto* row = book_row(*b, row_id);
        if (!row) return false;
        const Beside beside(*b);
        change(*row, import_now_ms());
        settled = settle_book(path, *b, true, beside);
    }
    if (settled != Settled::Held) announce_rows(app, state);
    return settled != Settled::Failed;
}

}  // namespace velto::app::velto_import
