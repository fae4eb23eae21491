/*
 * Deletes a recording's files in an order that keeps an unfinished removal findable: the record
 * goes last, and while audio remains it is marked or, failing that, the id goes into the folder's
 * list. A later pass gathers ids from that list and from marked records, claims them and runs the
 * same removal again, which clears the list entry once the record is gone. The list in memory and
 * the list file are read and written together under one mutex.
 */
#include "core/meeting/removals.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <mutex>

#include "core/base/log.h"
#include "core/base/record.h"
#include "core/meeting/claims.h"
#include "core/meeting/lists.h"
#include "core/meeting/pending_meeting.h"

namespace velto::core::meeting {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kTarget = "velto_windows_lib::meeting";

// The mutex guards the list and the folders' list files together, so that a read, merge and
// rewrite cannot lose an id another thread adds in between.
struct Owed {
    std::mutex mu;
    std::vector<PendingRemoval> list;
};
// Kept to the end of the process: a task still running at exit may reach it.
Owed& owed() {
    static auto* o = new Owed;
    return *o;
}

fs::path file_in(const fs::path& folder, std::string_view id, std::string_view suffix) {
    return folder / (std::string(id) + std::string(suffix));
}

// Asks the disk, since the results of the removals before it are discarded. A file that was never
// there counts as gone, just like one that was deleted.
bool still_there(const store::FileOps& ops, const fs::path& path) {
    return ops.status(path, store::FollowLinks::No).has_value();
}

// Caller holds the lock.
std::vector<std::string> merge_locked(const fs::path& folder, const store::FileOps& ops) {
    return merge_removals_file(folder, owed().list, ops);
}

// Memory comes first, then the file: when the write fails, the entry still lives in the list for
// the rest of the process. It stays in memory after a good write too, until clear_owed takes it
// out.
void add_owed(const fs::path& folder, std::string_view id, store::FileOps& ops) {
    auto& o = owed();
    std::lock_guard lk(o.mu);
    PendingRemoval entry{folder, std::string(id)};
    if (std::ranges::find(o.list, entry) == o.list.end()) o.list.push_back(std::move(entry));
    if (auto ec = write_removals_file(folder, merge_locked(folder, ops), ops))
        base::log_warn(kTarget, "meeting {}: {} could not be written either; kept in memory: {}", id, kRemovalsFile,
                       ec.message());
}

void clear_owed(const fs::path& folder, std::string_view id, store::FileOps& ops) {
    auto& o = owed();
    std::lock_guard lk(o.mu);
    // Merged before the entry in memory is erased, so ids holds what file and memory know between
    // them. An id in neither ends here without a write, as after a removal that went through at
    // once.
    auto ids = merge_locked(folder, ops);
    if (std::ranges::find(ids, id) == ids.end()) return;
    std::erase_if(o.list, [&](const PendingRemoval& r) { return r.folder == folder && r.client_recording_id == id; });
    // Erases all copies, as ids read from the file are not checked for duplicates. When no id is
    // left, the write below deletes the file.
    std::erase(ids, std::string(id));
    if (auto ec = write_removals_file(folder, ids, ops))
        base::log_warn(kTarget, "meeting {}: removed, but {} could not be updated: {}", id, kRemovalsFile,
                       ec.message());
}

// The claim lives to the end of the function and so covers the whole removal. An id that cannot be
// claimed keeps its mark or list entry for a later pass.
void remove_claimed(const fs::path& folder, std::string_view id, store::FileOps& ops) {
    auto claim = claim_recording(id);
    if (!claim) return;
    remove_recording(folder, id, ops);
}

}  // namespace

bool is_plain_id(std::string_view id) {
    if (id.empty() || id == "." || id == "..") return false;
    // The length 3 is spelled out because the view would otherwise end at the NUL in the literal,
    // and an id containing a NUL would pass.
    return id.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

void remove_recording(const fs::path& folder, std::string_view id, store::FileOps& ops) {
    if (!is_plain_id(id)) {
        base::log_warn(kTarget, "meeting: a removal of an id that is no plain name is left undone");
        return;
    }
    forget_set_aside(id);
    (void)ops.remove(file_in(folder, id, ".resume"));
    const fs::path audio = file_in(folder, id, ".velto-audio");
    const fs::path partial = file_in(folder, id, ".partial.velto-audio");
    (void)ops.remove(audio);
    (void)ops.remove(partial);
    // While either audio file remains the record must stay, since it carries the mark that leads a
    // later pass back here. A record already marked is not written again, so repeated tries
    // neither rewrite nor log.
    if (still_there(ops, audio) || still_there(ops, partial)) {
        auto record = read_record(folder, id, ops);
        if (!record || record->removing) return;
        base::log_warn(kTarget, "meeting {}: its audio would not go yet; removed on a later pass", id);
        record->removing = true;
        auto written = write_record(*record, folder, ops);
        if (written) return;
        base::log_warn(kTarget, "meeting {}: could not mark it as removed; kept in {} instead: {}", id, kRemovalsFile,
                       written.error().message());
        add_owed(folder, id, ops);
        return;
    }
    const fs::path record = file_in(folder, id, ".json");
    (void)ops.remove(record);
    // While the record will not go, a mark or list entry made earlier stays in place, because
    // clear_owed is not reached.
    if (still_there(ops, record)) return;
    clear_owed(folder, id, ops);
}

void remove_side_files(const fs::path& folder, std::string_view id, store::FileOps& ops) {
    if (!is_plain_id(id)) return;
    for (std::string_view suffix : {".tail", ".split-done", ".velto-audio.tail-pending",
                                    ".partial.velto-audio.tail-pending", ".saving.tail-pending"})
        (void)ops.remove(file_in(folder, id, suffix));
}

std::vector<std::string> merge_removals_file(const fs::path& folder, const std::vector<PendingRemoval>& in_memory,
                                             const store::FileOps& ops) {
    std::vector<std::string> ids;
    if (auto bytes = ops.read(folder / kRemovalsFile))
        if (auto read = base::from_text<std::vector<std::string>>(*bytes))
            for (auto& id : *read)
                if (is_plain_id(id)) ids.push_back(std::move(id));
    // Only the ids from memory are compared with what is there already. With a, b in the file and
    // b, c in memory for this folder, the result is a, b, c.
    for (const auto& r : in_memory)
        if (r.folder == folder && std::ranges::find(ids, r.client_recording_id) == ids.end())
            ids.push_back(r.client_recording_id);
    return ids;
}

std::vector<std::string> pending_removals(const fs::path& folder, const store::FileOps& ops) {
    auto& o = owed();
    std::lock_guard lk(o.mu);
    return merge_locked(folder, ops);
}

std::error_code write_removals_file(const fs::path& folder, const std::vector<std::string>& ids, store::FileOps& ops) {
    if (ids.empty()) {
        auto ec = ops.remove(folder / kRemovalsFile);
        return store::is_not_found(ec) ? std::error_code() : ec;
    }
    return store::write_replacing(ops, folder / kRemovalsFile, nlohmann::json(ids).dump(), kRemovalsTemp);
}

std::expected<void, std::error_code> apply_removals_in_folder(const fs::path& folder, store::FileOps& ops) {
    // pending_removals returns a copy and has released the mutex by then. That matters because
    // remove_recording may lock it again in add_owed or clear_owed, and a std::mutex must not be
    // locked twice by one thread.
    for (const auto& id : pending_removals(folder, ops)) remove_claimed(folder, id, ops);
    auto entries = ops.list(folder, store::FollowLinks::Yes);
    if (!entries) return std::unexpected(entries.error());
    for (const auto& entry : *entries) {
        std::string name;
        try {
            // The conversion can throw for a name the narrow encoding cannot hold; that entry is
            // skipped and the pass goes on.
            name = entry.filename().string();
        } catch (...) {
            continue;
        }
        // A bare ".json" passes this test but gives an empty id, which is_plain_id turns down
        // below.
        if (name.size() < 5 || !name.ends_with(".json")) continue;
        const std::string id = name.substr(0, name.size() - 5);
        if (!is_plain_id(id)) continue;
        if (auto record = read_record(folder, id, ops); record && record->removing) remove_claimed(folder, id, ops);
    }
    return {};
}

void wipe_gone_accounts(const fs::path& root, store::FileOps& ops) {
    const fs::path gone = root / kAccountsGoneFolder;
    auto status = ops.status(gone, store::FollowLinks::No);
    // A missing folder ends the wipe here without a log line.
    if (!status) return;
    const auto ec = status->kind == store::EntryKind::Directory ? ops.remove_tree(gone) : ops.remove(gone);
    if (ec && !store::is_not_found(ec))
        base::log_warn(kTarget, "part of the recordings of an account that is gone is left for the next wipe: {}",
                       ec.message());
}

std::vector<PendingRemoval> removals_in_memory() {
    auto& o = owed();
    std::lock_guard lk(o.mu);
    return o.list;
}

void reset_removals_for_tests() {
    auto& o = owed();
    std::lock_guard lk(o.mu);
    o.list.clear();
}

}  // namespace velto::core::meeting
