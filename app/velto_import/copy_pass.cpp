#include "app/velto_import/copy_pass.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "app/state/app_state.h"
#include "app/velto_import/account_step.h"
#include "app/velto_import/keep.h"
#include "app/velto_import/removal.h"
#include "app/velto_import/row_commands.h"
#include "app/velto_import/rows.h"
#include "app/velto_import/switches.h"
#include "app/velto_import/task.h"
#include "core/base/log.h"
#include "core/base/log_change.h"
#include "core/recorder_keys/item_name.h"
#include "core/velto_import/files.h"
#include "core/velto_import/keys.h"
#include "core/velto_import/removal_decisions.h"

namespace velto::app::velto_import {
namespace {

namespace vi = core::velto_import;
namespace rec = core::recorder;

struct CopyPassRecords {
    std::mutex mu;
    std::uint8_t last_reason = 255;
    // Row id -> passes in a row whose two copies of the file both came short of the whole.
    std::map<std::string, std::uint32_t> not_whole;
    // Row id -> passes in a row in which the recorder announced the file larger than velto imports.
    std::map<std::string, std::uint32_t> too_large;
    // Row id -> passes in a row in which the recorder announced the file with 0 bytes.
    std::map<std::string, std::uint32_t> empty;
};

CopyPassRecords& copy_pass_records() {
    static CopyPassRecords r;
    return r;
}

// Counts one more pass in a row for the row in `counts` (one of the records'); true once it is the
// last one of `passes` (the count starts again).
bool last_pass_of(std::map<std::string, std::uint32_t>& counts, const std::string& row_id, std::uint32_t passes) {
    std::lock_guard lk(copy_pass_records().mu);
    if (++counts[row_id] < passes) return false;
    counts.erase(row_id);
    return true;
}

// How many passes in a row may find a file never handed over whole before its row stops as failed
// (where the person sees it, and can try it again or remove it).
constexpr std::uint32_t kNotWholePasses = 3;

bool not_whole_again(const std::string& row_id) {
    return last_pass_of(copy_pass_records().not_whole, row_id, kNotWholePasses);
}

// How many passes in a row must hear a file announced too large before its row says it stays on
// the recorder for good: one garbled size on the link decides nothing.
constexpr std::uint32_t kTooLargePasses = 3;

bool too_large_again(const std::string& row_id) {
    return last_pass_of(copy_pass_records().too_large, row_id, kTooLargePasses);
}

// How many passes in a row must hear a file announced with 0 bytes before its row says it stays on
// the recorder: each ask costs the recorder's radio and battery, and asking again gives the same.
constexpr std::uint32_t kEmptyPasses = 3;

bool empty_again(const std::string& row_id) { return last_pass_of(copy_pass_records().empty, row_id, kEmptyPasses); }

// The file came whole: the counts of its row start again.
void forget_pass_counts(const std::string& row_id) {
    auto& r = copy_pass_records();
    std::lock_guard lk(r.mu);
    r.not_whole.erase(row_id);
    r.too_large.erase(row_id);
    r.empty.erase(row_id);
}

// The import lock for the whole pass, and the copy progress cleared at its end.
struct CopyPassHold {
    CopyPassHold() { import_lock().lock(); }
    ~CopyPassHold() {
        clear_copy_progress();
        import_lock().unlock();
    }
    CopyPassHold(const CopyPassHold&) = delete;
    CopyPassHold& operator=(const CopyPassHold&) = delete;
};

bool copy_let_go_now() { return rec::velto_import::link_gone().receiver().value(); }

enum class CopyOutcome : std::uint8_t {
    Copied,
    WaitsForVelto,
    NotWhole,
    CouldNotOpen,
    RecorderBusy,
    LetGo,
    TooLarge,
    Empty
};
struct CopyAttempt {
    CopyOutcome outcome = CopyOutcome::WaitsForVelto;
    std::string audio;
    std::uint64_t announced = 0;
    bool cut = false;
    RecorderBytes recorder;
};

// Why a copy is not the whole recording, or none when it is.
std::optional<std::string_view> copy_not_whole(const rec::DownloadOutcome& d) {
    if (d.announced == 0) return "NoSize";
    if (d.received < d.announced) return "Short";
    if (d.received > d.announced) return "Long";
    if (d.opened && !d.complete) return "NoClosingBlock";
    return std::nullopt;
}

CopyAttempt attempt_copy(const CopyPassInputs& in, const std::optional<std::string>& tag, const vi::ListedFile& file) {
    for (int attempt = 1;; ++attempt) {
        const bool last = attempt == 2;
        auto got = in.recorder->download(tag, file);
        if (copy_let_go_now()) return {CopyOutcome::LetGo};
        if (got.kind == rec::DownloadOutcome::Kind::Failed) {
            if (!last && in.recorder->check_link(tag).kind == rec::LinkCheck::Kind::Linked) continue;
            return {CopyOutcome::WaitsForVelto};
        }
        if (got.kind == rec::DownloadOutcome::Kind::Recording) return {CopyOutcome::RecorderBusy};
        if (got.kind == rec::DownloadOutcome::Kind::TooLarge) return {CopyOutcome::TooLarge};
        if (got.kind == rec::DownloadOutcome::Kind::Empty) return {CopyOutcome::Empty};
        if (const auto why = copy_not_whole(got))
            core::base::log_info(kImportTarget,
                                 "velto import: a copy is not the whole recording ({}); the velto's own is untouched",
                                 *why);
        const bool whole = got.announced > 0 && got.received == got.announced;
        if (!whole) {
            if (!last) continue;
            return {CopyOutcome::NotWhole};
        }
        if (!got.opened || !got.audio) {
            if (!last) continue;
            return {CopyOutcome::CouldNotOpen};
        }
        if (!got.complete) {
            if (!last) continue;
            core::base::log_info(kImportTarget,
                                 "velto import: a recording was cut on the velto: the part before the cut is imported");
            return {CopyOutcome::Copied, std::move(*got.audio), got.announced, true, {got.received, got.sha256}};
        }
        return {CopyOutcome::Copied, std::move(*got.audio), got.announced, false, {got.received, got.sha256}};
    }
}

bool pass_row_to(const CopyPassInputs& in, const std::string& row_id, vi::RowState state) {
    return change_row(*in.app, *in.state, in.user_id, row_id,
                      [state](vi::Row& row, std::uint64_t now) { set_row_state(row, state, now); });
}

void pass_ends_unsaved() {
    core::base::log_warn(kImportTarget,
                         "velto import: a row change did not reach the disk: the pass ends here and the next one "
                         "takes its recordings up again");
}

// What the listings settle before the plan: a row that waits for the velto while the velto no
// longer lists its file (in its last few listings) has nothing left to copy. One whose copy was
// kept once and reads whole only in an earlier version's form holds the recording's only audio:
// that copy is written anew and the row goes up (or stays kept on this PC). One whose copy was lost
// or does not read whole stays as failed, where the person sees it and can remove it (a damaged
// copy's row says so); the others go. The rows are held by the pass's step.
void settle_gone_files(const CopyPassInputs& in, const std::string& recorder_id,
                       const std::vector<rec::FileEntry>& listing, RowsStep& step) {
    std::set<std::pair<std::string_view, std::string_view>> listed;
    for (const auto& f : listing) listed.emplace(f.dir, f.name);
    const auto recorder = vi::mac12(recorder_id);
    // Gone only once the recorder left the file out of several listings in a row: one listing that
    // missed it decides nothing.
    const auto gone = [&](const vi::Row& r) {
        return r.owner == in.user_id && r.state == vi::RowState::WaitsForVelto && vi::mac12(r.mac12) == recorder &&
               !listed.contains({r.dir, r.name}) && unlisted_lately(recorder_id, r.dir, r.name);
    };
    // A row with a key had its copy kept; one without may have one too (a stop between keeping the
    // copy and writing its key): every copy on the disk is looked at before its row is let go.
    const auto folder = vi::import_folder(in.state->data_folder, in.user_id);
    const auto copy_there = [&](const vi::Row& r) {
        const auto path = vi::kept_copy_path(folder, r.id);
        return path && import_file_ops().status(*path, core::store::FollowLinks::No).has_value();
    };
    std::vector<vi::Row> kept_before;
    visit_rows(*in.state, in.user_id, [&](const std::vector<vi::Row>& rows) {
        for (const auto& r : rows)
            if (gone(r) && (r.take_key || copy_there(r))) kept_before.push_back(r);
    });
    // Row id -> the copy's own word on its file, for a row that goes on from its copy.
    std::map<std::string, std::optional<KeptFrom>> anew;
    std::set<std::string> damaged;
    for (const auto& r : kept_before) {
        const auto path = vi::kept_copy_path(folder, r.id);
        const auto id = vi::mac12(r.mac12);
        if (!path || !id || !copy_there(r)) continue;
        if (auto copy = read_kept_copy(*path, in.user_id, *in.sealer)) {
            anew.emplace(r.id, std::move(copy->from));
            continue;
        }
        if (r.take_key &&
            keep_older_copy_anew(*path, in.user_id,
                                 KeptFrom{*id, r.dir, r.name, vi::device_take_key_size(*r.take_key).value_or(0), r.cut},
                                 *in.sealer))
            anew.emplace(r.id, std::nullopt);
        else
            damaged.insert(r.id);
    }
    const auto goes_on = in.switches.import_upload ? vi::RowState::Queued : vi::RowState::KeptOnPc;
    std::size_t cleared = 0;
    std::size_t lost = 0;
    std::size_t broken = 0;
    std::size_t sent_on = 0;
    (void)edit_rows(*in.app, *in.state, in.user_id, [&](std::vector<vi::Row>& rows) {
        const auto now = import_now_ms();
        std::erase_if(rows, [&](vi::Row& r) {
            if (!gone(r)) return false;
            if (const auto it = anew.find(r.id); it != anew.end()) {
                // A copy kept right before a stop names the file it was made of: the row takes its
                // key from it.
                if (!r.take_key && it->second) {
                    r.take_key = vi::device_take_key(it->second->recorder, it->second->dir, it->second->name,
                                                     it->second->announced);
                    r.cut = it->second->cut;
                }
                set_row_state(r, goes_on, now);
                ++sent_on;
                return false;
            }
            if (r.take_key || damaged.contains(r.id)) {
                set_row_state(r, vi::RowState::Failed, now);
                // The row says why it cannot go: its copy is there but does not read whole.
                if (damaged.contains(r.id)) {
                    r.stays = std::string(vi::kStaysCopyDamaged);
                    ++broken;
                } else {
                    ++lost;
                }
                return false;
            }
            step.copies_to_drop.push_back(r.id);
            ++cleared;
            return true;
        });
        return cleared + lost + broken + sent_on > 0;
    });
    if (cleared + lost + broken + sent_on > 0)
        core::base::log_info(kImportTarget,
                             "velto import: {} recording(s) that waited for the velto are no longer on it ({} "
                             "cleared, {} failed: their copy is gone, {} failed: their copy does not read whole, {} "
                             "go on from the copy this PC holds)",
                             cleared + lost + broken + sent_on, cleared, lost, broken, sent_on);
}

// A row taken up again from its kept copy has no listing's number, which its file's record to
// leave the recorder needs: a listing that shows the file gives it.
void learn_listed_seconds(const CopyPassInputs& in, const std::string& recorder_id,
                          const std::vector<rec::FileEntry>& listing) {
    const auto recorder = vi::mac12(recorder_id);
    if (!recorder) return;
    std::map<std::pair<std::string_view, std::string_view>, std::uint32_t> seconds;
    for (const auto& f : listing)
        seconds.emplace(std::pair<std::string_view, std::string_view>{f.dir, f.name}, f.seconds);
    bool lacking = false;
    visit_rows(*in.state, in.user_id, [&](const std::vector<vi::Row>& rows) {
        lacking = std::any_of(rows.begin(), rows.end(), [&](const vi::Row& r) {
            return r.owner == in.user_id && !r.listed_seconds && vi::mac12(r.mac12) == recorder &&
                   seconds.contains({r.dir, r.name});
        });
    });
    if (!lacking) return;
    (void)edit_rows(*in.app, *in.state, in.user_id, [&](std::vector<vi::Row>& rows) {
        bool changed = false;
        for (auto& r : rows) {
            if (r.owner != in.user_id || r.listed_seconds || vi::mac12(r.mac12) != recorder) continue;
            const auto it = seconds.find({r.dir, r.name});
            if (it == seconds.end()) continue;
            r.listed_seconds = it->second;
            changed = true;
        }
        return changed;
    });
}

// Files the recorder lists under names no command can carry: each gets a failed row that says why
// it stays on the recorder (once; a row the person removed stays removed, as its key is in the
// ledger), and such a row goes once the recorder no longer lists its file.
void show_unaskable(const CopyPassInputs& in, const std::string& recorder_id,
                    const std::vector<rec::FileEntry>& listing, const std::set<std::string>& ledger) {
    const auto recorder = vi::mac12(recorder_id);
    if (!recorder) return;
    std::set<std::string> unaskable;
    for (const auto& f : listing)
        if (!f.askable && !ledger.contains(vi::take_key(in.user_id, *recorder, f.dir, f.name)))
            unaskable.insert(vi::row_id(in.user_id, *recorder, f.dir, f.name));
    std::size_t shown = 0;
    std::size_t cleared = 0;
    (void)edit_rows(*in.app, *in.state, in.user_id, [&](std::vector<vi::Row>& rows) {
        std::erase_if(rows, [&](const vi::Row& r) {
            const bool gone = r.owner == in.user_id && vi::mac12(r.mac12) == recorder &&
                              r.stays == vi::kStaysNameNotAskable && !unaskable.contains(r.id);
            cleared += gone ? 1 : 0;
            return gone;
        });
        std::set<std::string> have;
        for (const auto& r : rows) have.insert(r.id);
        const auto now = import_now_ms();
        for (const auto& f : listing) {
            const auto id = vi::row_id(in.user_id, *recorder, f.dir, f.name);
            if (f.askable || !unaskable.contains(id) || have.contains(id)) continue;
            auto row = vi::Row::from_listing(in.user_id, *recorder, f, std::nullopt, rows, now);
            set_row_state(row, vi::RowState::Failed, now);
            row.stays = std::string(vi::kStaysNameNotAskable);
            have.insert(id);
            rows.push_back(std::move(row));
            ++shown;
        }
        return shown + cleared > 0;
    });
    if (shown > 0)
        core::base::log_info(kImportTarget,
                             "velto import: {} file(s) on the velto have names no command can carry: they stay on it, "
                             "and their rows say so",
                             shown);
}

// The ledger keys of saved rows: a key whose write did not follow its row (a failed write, a stop
// between the two) goes in with the pass's next save, so the file is never copied a second time
// once its row is pruned.
void mend_ledger_keys(const CopyPassInputs& in, const std::string& recorder_id, const std::set<std::string>& keys,
                      RowsStep& step) {
    const auto recorder = vi::mac12(recorder_id);
    visit_rows(*in.state, in.user_id, [&](const std::vector<vi::Row>& rows) {
        for (const auto& r : rows) {
            if (r.owner != in.user_id || r.state != vi::RowState::Saved || vi::mac12(r.mac12) != recorder) continue;
            auto key = vi::take_key(in.user_id, recorder_id, r.dir, r.name);
            if (!keys.contains(key)) step.ledger_keys.push_back(std::move(key));
        }
    });
}

// Kept copies that no row names: each that names its recorder file becomes its row again, queued
// (or kept on this PC while uploads are off), or goes where the ledger already holds its file; the
// others stay as they are. False when the ledger or the rows could not be read or written
// (the next cycle tries again).
bool take_up_rowless_copies(platform::App& app, const state::AppState& state, const std::string& user_id,
                            const std::vector<std::filesystem::path>& copies, bool uploads,
                            const platform::Sealer& sealer) {
    const auto folder = vi::import_folder(state.data_folder, user_id);
    const auto ledger = vi::read_ledger(import_file_ops(), folder / vi::kLedgerFile);
    if (!ledger) {
        core::base::log_warn(kImportTarget,
                             "velto import: the ledger could not be read ({}): the kept copies without a row wait",
                             kind_words(ledger.error()));
        return false;
    }
    std::vector<vi::Row> found;
    std::vector<std::filesystem::path> done_with;
    std::size_t unnamed = 0;
    for (const auto& path : copies) {
        const auto copy = read_kept_copy(path, user_id, sealer);
        const auto stem = path.stem().string();
        if (!copy || !copy->from ||
            vi::row_id(user_id, copy->from->recorder, copy->from->dir, copy->from->name) != stem) {
            ++unnamed;
            continue;
        }
        const auto& from = *copy->from;
        auto row =
            vi::Row::from_listing(user_id, from.recorder, {from.dir, from.name, 0}, std::nullopt, {}, import_now_ms());
        row.listed_seconds.reset();
        row.take_key = vi::device_take_key(from.recorder, from.dir, from.name, from.announced);
        row.cut = from.cut;
        row.started_ms = row.changed_ms;
        // A copy whose file the ledger holds is one this PC is done with (the account holds it, or
        // the person removed it): it goes, rather than come back as a recording.
        if (ledger->keys.contains(vi::take_key(user_id, from.recorder, from.dir, from.name))) {
            done_with.push_back(path);
            continue;
        }
        row.state = uploads ? vi::RowState::Queued : vi::RowState::KeptOnPc;
        found.push_back(std::move(row));
    }
    std::size_t dropped = 0;
    for (const auto& path : done_with)
        if (!import_file_ops().remove(path)) ++dropped;
    if (dropped > 0)
        core::base::log_info(kImportTarget,
                             "velto import: {} kept copie(s) without a row of recordings this PC is done with were "
                             "removed",
                             dropped);
    if (unnamed > 0)
        core::base::log_info(kImportTarget,
                             "velto import: {} kept copie(s) without a row name no recording (or do not read): they "
                             "stay on this PC as they are",
                             unnamed);
    if (found.empty()) return true;
    std::size_t added = 0;
    const bool written = edit_rows(app, state, user_id, [&](std::vector<vi::Row>& rows) {
        for (auto& row : found) {
            if (std::any_of(rows.begin(), rows.end(), [&](const vi::Row& r) { return r.id == row.id; })) continue;
            for (const auto& r : rows) row.order = std::max(row.order, r.order + 1);
            rows.push_back(std::move(row));
            ++added;
        }
        return added > 0;
    });
    if (added > 0 && !written) return false;
    if (added > 0)
        core::base::log_info(kImportTarget,
                             "velto import: {} kept copie(s) without a row are taken up again as their recordings' "
                             "rows",
                             added);
    return true;
}

// Rows waiting for the velto without a key whose copy is on this PC: an earlier run stopped
// between keeping the copy and writing its key. A copy that reads whole and names the row's file
// gives the row its key, and the row goes on from it (queued, or kept on this PC while uploads are
// off), whether or not the recorder still has the file; any other copy stays, and the row waits for
// the velto as it did. False when the rows could not be written (the next cycle tries again).
bool key_kept_copies(platform::App& app, const state::AppState& state, const std::string& user_id,
                     const std::vector<std::filesystem::path>& copies, bool uploads, const platform::Sealer& sealer) {
    std::map<std::string, KeptFrom> keyed;
    for (const auto& path : copies) {
        const auto copy = read_kept_copy(path, user_id, sealer);
        const auto stem = path.stem().string();
        if (!copy || !copy->from ||
            vi::row_id(user_id, copy->from->recorder, copy->from->dir, copy->from->name) != stem)
            continue;
        keyed.emplace(stem, *copy->from);
    }
    if (keyed.empty()) return true;
    std::size_t went_on = 0;
    const bool written = edit_rows(app, state, user_id, [&](std::vector<vi::Row>& rows) {
        const auto now = import_now_ms();
        for (auto& r : rows) {
            const auto it = keyed.find(r.id);
            if (it == keyed.end() || r.state != vi::RowState::WaitsForVelto || r.take_key) continue;
            r.take_key =
                vi::device_take_key(it->second.recorder, it->second.dir, it->second.name, it->second.announced);
            if (!r.take_key) continue;
            r.cut = it->second.cut;
            set_row_state(r, uploads ? vi::RowState::Queued : vi::RowState::KeptOnPc, now);
            ++went_on;
        }
        return went_on > 0;
    });
    if (went_on > 0 && !written) return false;
    if (went_on > 0)
        core::base::log_info(kImportTarget,
                             "velto import: {} recording(s) an earlier run kept on this PC before their row said so go "
                             "on from their copy",
                             went_on);
    return true;
}

}  // namespace

void sweep_kept_copies(platform::App& app, const state::AppState& state, const std::string& user_id, bool uploads,
                       const platform::Sealer& sealer) {
    static std::mutex mu;
    static std::set<std::filesystem::path> swept;
    const auto folder = vi::import_folder(state.data_folder, user_id);
    // Every cycle first ends the removals left unfinished (a stop, a copy that did not delete). A
    // copy still marked is never taken up as a row; marks that do not read leave every copy as it is.
    const auto marked = finish_removals(app, state, user_id);
    if (!marked) return;
    {
        std::lock_guard lk(mu);
        if (swept.contains(folder)) return;
    }
    // The folder counts as swept only once a sweep got through: a listing or rows that did not
    // read leave it to the next cycle.
    const auto done = [&] {
        std::lock_guard lk(mu);
        swept.insert(folder);
    };
    auto& ops = import_file_ops();
    const auto audio = folder / vi::kAudioFolder;
    // A folder that is a link points somewhere velto did not make: nothing in it is swept.
    if (const auto st = ops.status(audio, core::store::FollowLinks::No);
        st && st->kind != core::store::EntryKind::Directory) {
        core::base::log_warn(kImportTarget,
                             "velto import: the folder of kept copies is not a plain folder (a link?); nothing in it "
                             "is removed");
        done();
        return;
    }
    auto entries = ops.list(audio);
    if (!entries) {
        if (core::store::is_not_found(entries.error())) done();
        return;
    }
    std::set<std::string> named;
    std::set<std::string> saved;
    std::set<std::string> unkeyed;
    {
        std::lock_guard lk(vi::file_lock());
        // Only rows read whole from the disk tell which copies a row names. A rows file that is not
        // there, or one set aside as it did not read (it then reads as empty), names no row: every
        // copy is then taken up as its recording's row again (none is removed for it). Rows that
        // neither read nor move aside leave every copy as it is.
        const auto text = ops.read(folder / vi::kRowsFile);
        std::vector<vi::Row> rows;
        if (text) {
            auto parsed = vi::parse_rows(*text);
            if (!parsed) {
                auto aside = vi::read_rows(ops, folder / vi::kRowsFile);
                if (!aside) return;
                parsed = std::move(*aside);
            }
            rows = std::move(*parsed);
        } else if (text.error().kind != core::base::ReadFailure::Missing) {
            return;
        }
        for (const auto& r : rows) {
            (r.state == vi::RowState::Saved ? saved : named).insert(r.id);
            if (r.state == vi::RowState::WaitsForVelto && !r.take_key) unkeyed.insert(r.id);
        }
    }
    std::size_t removed = 0;
    std::vector<std::filesystem::path> rowless;
    std::vector<std::filesystem::path> unkeyed_copies;
    for (const auto& path : *entries) {
        // Only copies of velto's own names (a row id and its ending), and never a link.
        const auto ext = path.extension().string();
        const auto stem = path.stem().string();
        if (!vi::kept_copy_path(folder, stem) || (ext != ".partial" && ext != ".velto-audio")) continue;
        if (ext == ".velto-audio" && (marked->contains(stem) || (named.contains(stem) && !unkeyed.contains(stem))))
            continue;
        const auto st = ops.status(path, core::store::FollowLinks::No);
        if (!st || st->kind != core::store::EntryKind::File) continue;
        if (ext == ".velto-audio" && unkeyed.contains(stem)) {
            unkeyed_copies.push_back(path);
            continue;
        }
        if (ext == ".velto-audio" && !saved.contains(stem)) {
            rowless.push_back(path);
            continue;
        }
        if (!ops.remove(path)) ++removed;
    }
    if (removed > 0)
        core::base::log_info(kImportTarget,
                             "velto import: {} kept copie(s) of saved recordings and partial copies were removed",
                             removed);
    if (!rowless.empty() && !take_up_rowless_copies(app, state, user_id, rowless, uploads, sealer)) return;
    if (!unkeyed_copies.empty() && !key_kept_copies(app, state, user_id, unkeyed_copies, uploads, sealer)) return;
    done();
}

bool reason_changed(std::uint8_t reason) {
    auto& r = copy_pass_records();
    std::lock_guard lk(r.mu);
    const bool changed = reason != r.last_reason && reason != 255;
    r.last_reason = reason;
    return changed;
}

CopyPassInputs pass_inputs(platform::App& app, const state::AppState& state, const std::string& user_id,
                           std::shared_ptr<ImportRecorder> recorder, const rec::RecorderSwitches& switches) {
    CopyPassInputs in;
    in.app = &app;
    in.state = &state;
    in.user_id = user_id;
    in.recorder = std::move(recorder);
    in.switches = switches;
    in.sealer = &platform::user_sealer();
    auto session = state.session;
    in.signed_in = [session]() -> std::optional<std::string> {
        if (!session) return std::nullopt;
        auto user = session->signed_in_user();
        return user ? std::optional<std::string>(user->id) : std::nullopt;
    };
    in.token_for = [session](const std::string& id) -> std::optional<std::string> {
        return session ? session->token_for_user(id) : std::nullopt;
    };
    in.devices = [&state](const std::string& token) { return device_list(state, token); };
    in.automatic = [&state](const std::string& token, const std::optional<std::string>& workspace) {
        switch (automatic_switch(state, token, workspace)) {
            case AccountSwitch::Off: return vi::Automatic::Off;
            case AccountSwitch::NotRead: return vi::Automatic::NotRead;
            default: return vi::Automatic::On;
        }
    };
    return in;
}

void copy_pass(const CopyPassInputs& in) {
    CopyPassHold hold;
    if (copy_let_go_now()) return;
    const auto tag = core::recorder_keys::person_tag(in.user_id);
    const auto link = in.recorder->check_link(tag);
    if (link.kind != rec::LinkCheck::Kind::Linked) return;
    const std::string recorder_id = link.recorder_id;
    const auto token = in.token_for(in.user_id);
    if (!token) return;

    auto devices = until_link_gone<std::optional<core::service::DeviceList>>(
        [fetch = in.devices, token = *token] { return fetch(token); });
    if (!devices) return;
    const auto match = vi::device_for_recorder(*devices, recorder_id);
    learn_known_workspace(in.user_id, match.kind == vi::DeviceMatch::Kind::Found ? match.workspace : std::nullopt);
    // An off begun after this read, or under way while it is read, holds for this pass too.
    const auto offs = auto_import_offs().load();
    const auto turned_off = [offs] { return auto_import_off_pending().load() || auto_import_offs().load() != offs; };
    auto automatic = until_link_gone<vi::Automatic>(
        [read = in.automatic, token = *token, ws = match.workspace] { return read(token, ws); });
    if (!automatic) return;
    if (turned_off()) *automatic = vi::Automatic::Off;
    auto listing = until_link_gone<std::optional<std::vector<rec::FileEntry>>>(
        [recorder = in.recorder, tag] { return recorder->list_files(tag); });
    if (!listing || !*listing) return;
    note_listing(recorder_id, **listing);
    count_linked_look(*in.state, in.user_id);

    const auto folder = vi::import_folder(in.state->data_folder, in.user_id);
    auto ledger = vi::read_ledger(import_file_ops(), folder / vi::kLedgerFile);
    if (!ledger) {
        core::base::log_warn(kImportTarget, "velto import: the ledger could not be read ({}): nothing imported",
                             kind_words(ledger.error()));
        return;
    }
    RowsStep step(*in.app, *in.state, in.user_id);
    step.ledger = &*ledger;
    settle_gone_files(in, recorder_id, **listing, step);
    learn_listed_seconds(in, recorder_id, **listing);
    mend_ledger_keys(in, recorder_id, ledger->keys, step);
    show_unaskable(in, recorder_id, **listing, ledger->keys);
    const auto rows = read_rows(*in.state, in.user_id);
    // A linked recorder is listed every few seconds: its listing is written when it changed.
    static core::base::ChangeGate listed;
    const auto counts = vi::listing_counts(in.user_id, recorder_id, **listing, ledger->keys, rows);
    if (listed.changed(in.user_id + "\n" + recorder_id + "\n" + counts))
        core::base::log_info(kImportTarget, "velto import: the velto lists {}", counts);
    vi::PlanInputs plan_in;
    plan_in.user_id = in.user_id;
    plan_in.recorder = recorder_id;
    plan_in.listing = **listing;
    plan_in.rows = &rows;
    plan_in.device = match;
    plan_in.ledger = &ledger->keys;
    plan_in.automatic = *automatic;
    plan_in.switches = {in.switches.import, in.switches.import_upload};
    const auto plan = vi::plan_copies(plan_in);
    if (const auto* reason = std::get_if<vi::SkipReason>(&plan)) {
        if (reason_changed(static_cast<std::uint8_t>(*reason)))
            core::base::log_info(kImportTarget, "velto import: nothing imported now ({})",
                                 vi::skip_reason_name(*reason));
        return;
    }
    (void)reason_changed(255);
    const auto& files = std::get<std::vector<vi::ListedFile>>(plan);
    if (files.empty()) return;

    auto standing = until_link_gone<rec::RecordStateAnswer>(
        [recorder = in.recorder, tag] { return recorder->ask_record_state(tag); });
    if (!standing) return;
    if (*standing != rec::RecordStateAnswer::Standby) {
        core::base::log_info(
            kImportTarget, "velto import: the velto records or did not say it is in standby: nothing is requested now");
        return;
    }
    core::base::log_info(kImportTarget, "velto import: {} recording(s) to import", files.size());
    const std::optional<std::string> destination =
        in.switches.import_upload && match.kind == vi::DeviceMatch::Kind::Found ? match.scope : std::nullopt;
    const auto count = static_cast<std::uint32_t>(std::min<std::size_t>(files.size(), 0xFFFFFFFFu));

    // The rows are held for the whole loop and saved every few seconds and at its end (the step's
    // end), each save followed by the ledger keys of the copies it made safe.
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (copy_let_go_now() || turned_off()) return;
        if (const auto now = in.signed_in(); !now || *now != in.user_id) return;
        const auto& file = files[i];
        if (step.save_due(kRowsSaveEveryMs) && !step.save()) return pass_ends_unsaved();
        set_copy_progress(in.user_id, static_cast<std::uint32_t>(std::min<std::size_t>(i + 1, count)), count);
        bool saved = false;
        const auto row_id = row_copying(*in.app, *in.state, in.user_id, recorder_id, file, destination, &saved);
        if (!saved) return pass_ends_unsaved();
        if (row_id.empty()) continue;  // the person removed it meanwhile
        auto got = attempt_copy(in, tag, file);
        if (copy_let_go_now()) {
            (void)change_row(*in.app, *in.state, in.user_id, row_id, [](vi::Row& row, std::uint64_t now) {
                if (row.state == vi::RowState::Copying) set_row_state(row, vi::RowState::WaitsForVelto, now);
            });
            core::base::log_info(
                kImportTarget, "velto import: the velto is let go: the copy that was coming is thrown away and waits");
            return;
        }
        switch (got.outcome) {
            case CopyOutcome::RecorderBusy:
                (void)row_waits_for_recorder(*in.app, *in.state, in.user_id, row_id);
                core::base::log_info(kImportTarget,
                                     "velto import: the velto records: the pass ends here; the next one asks again");
                return;
            case CopyOutcome::NotWhole:
                if (not_whole_again(row_id)) {
                    core::base::log_info(kImportTarget,
                                         "velto import: the velto did not hand a recording over whole in {} passes: it "
                                         "stops as failed (Try again or Remove)",
                                         kNotWholePasses);
                    if (!pass_row_to(in, row_id, vi::RowState::Failed)) return pass_ends_unsaved();
                    continue;
                }
                [[fallthrough]];
            case CopyOutcome::LetGo:
            case CopyOutcome::WaitsForVelto:
                if (!pass_row_to(in, row_id, vi::RowState::WaitsForVelto)) return pass_ends_unsaved();
                if (in.recorder->check_link(tag).kind != rec::LinkCheck::Kind::Linked) {
                    core::base::log_info(kImportTarget,
                                         "velto import: the link is gone; the rest waits for the next connect");
                    return;
                }
                continue;
            case CopyOutcome::CouldNotOpen:
                if (!pass_row_to(in, row_id, vi::RowState::CouldNotOpen)) return pass_ends_unsaved();
                continue;
            case CopyOutcome::TooLarge:
                if (!too_large_again(row_id)) {
                    core::base::log_info(kImportTarget,
                                         "velto import: the velto announced a recording larger than velto imports: "
                                         "it is asked again in the next pass");
                    if (!pass_row_to(in, row_id, vi::RowState::WaitsForVelto)) return pass_ends_unsaved();
                    continue;
                }
                core::base::log_info(kImportTarget,
                                     "velto import: a recording is larger than velto imports: it stays on the velto");
                if (!change_row(*in.app, *in.state, in.user_id, row_id, [](vi::Row& row, std::uint64_t now) {
                        set_row_state(row, vi::RowState::Failed, now);
                        row.stays = std::string(vi::kStaysTooLarge);
                    }))
                    return pass_ends_unsaved();
                continue;
            case CopyOutcome::Empty:
                if (!empty_again(row_id)) {
                    core::base::log_info(kImportTarget,
                                         "velto import: the velto announced a recording of 0 bytes: it is asked again "
                                         "in the next pass");
                    if (!pass_row_to(in, row_id, vi::RowState::WaitsForVelto)) return pass_ends_unsaved();
                    continue;
                }
                core::base::log_info(kImportTarget,
                                     "velto import: the velto announces a recording of 0 bytes pass after pass: it is "
                                     "not asked for again, and it stays on the velto");
                if (!change_row(*in.app, *in.state, in.user_id, row_id, [](vi::Row& row, std::uint64_t now) {
                        set_row_state(row, vi::RowState::Failed, now);
                        row.stays = std::string(vi::kStaysEmptyOnVelto);
                    }))
                    return pass_ends_unsaved();
                continue;
            case CopyOutcome::Copied: {
                forget_pass_counts(row_id);
                CopiedFile copied{std::move(got.audio), got.announced, got.cut, file, row_id, got.recorder};
                if (keep_copied(in, recorder_id, step, std::move(copied)) == AfterKeep::EndPass) return;
                continue;
            }
        }
    }
}

}  // namespace velto::app::velto_import
