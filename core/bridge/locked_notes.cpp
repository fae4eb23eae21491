#include "core/bridge/locked_notes.h"

#include <mutex>

#include "core/base/log.h"
#include "core/bridge/clock.h"
#include "core/bridge/copy_keys.h"
#include "core/bridge/copy_walkers.h"
#include "core/bridge/json_body.h"
#include "core/bridge/offline_copies.h"

namespace velto::core::bridge {
namespace {

// Guards the read-change-write of "notes:locked" (see the header).
std::mutex g_locked_notes_mu;

}  // namespace

std::set<std::string> read_locked_notes(const store::ReadStore& store) {
    auto record = store.get(kLockedNotesKey);
    if (!record) return {};
    return read_id_set(record->body);
}

void write_locked_notes(store::ReadStore& store, std::string_view owner, const std::set<std::string>& ids) {
    (void)store.put(owner,
                    store::Stored{std::string(kLockedNotesKey), 200, "application/json", write_id_set(ids), now_ms()});
}

std::vector<std::string> lock_notes_task(store::ReadStore& store, std::string_view owner,
                                         const std::vector<LockEntry>& entries) {
    std::vector<std::string> failed;
    if (!store_is_for(store, owner)) {
        for (const auto& e : entries) failed.push_back(e.id);
        return sorted_unique(std::move(failed));
    }
    std::vector<std::string> ids;
    for (const auto& e : entries) ids.push_back(e.id);

    LockNotesWalk walk;
    store.for_each([&](store::Stored record) { lock_notes_walker(entries, ids, walk, std::move(record)); });
    for (auto& day : walk.day_lists) {
        if (auto body = drop_followups_of_locked(day.key, day.body, walk.action_items)) {
            day.body = std::move(*body);
            walk.rewrites.push_back({std::move(day), {}});
        }
    }
    for (const auto& removal : walk.removals) {
        if (auto ec = store.remove(removal.key)) {
            base::log_warn(kBridgeLog,
                           "offline copy: a file of a locked note could not be removed ({}); tried again later",
                           ec.message());
            failed.push_back(removal.note_id);
        }
    }
    {
        std::lock_guard lk(g_locked_notes_mu);
        auto locked = read_locked_notes(store);
        locked.insert(ids.begin(), ids.end());
        write_locked_notes(store, owner, locked);
    }
    for (const auto& e : entries) {
        store::Stored answer{std::string(kNotePathPrefix) + e.id + "/detail", 403, "application/json",
                             locked_answer_body(e.lock), now_ms()};
        if (!store.put(owner, std::move(answer))) failed.push_back(e.id);
    }
    for (auto& rewrite : walk.rewrites) (void)store.put(owner, std::move(rewrite.record));
    return sorted_unique(std::move(failed));
}

void unlock_notes_task(store::ReadStore& store, std::string_view owner, const std::vector<std::string>& note_ids) {
    if (!store_is_for(store, owner)) return;
    std::lock_guard lk(g_locked_notes_mu);
    auto locked = read_locked_notes(store);
    std::vector<std::string> candidates;
    for (const auto& id : locked) {
        for (const auto& wanted : note_ids) {
            if (ids_match(id, wanted)) {
                candidates.push_back(id);
                break;
            }
        }
    }
    if (candidates.empty()) return;

    UnlockNotesWalk walk;
    store.for_each([&](store::Stored record) { unlock_notes_walker(candidates, walk, std::move(record)); });
    bool complete = true;
    for (const auto& key : walk.stale_answers) {
        if (store.remove(key)) {
            complete = false;
            break;
        }
    }
    for (auto& rewrite : walk.rewrites) {
        if (!store.put(owner, std::move(rewrite.record))) complete = false;
    }
    if (!complete) return;
    for (const auto& id : candidates) locked.erase(id);
    write_locked_notes(store, owner, locked);
}

}  // namespace velto::core::bridge
