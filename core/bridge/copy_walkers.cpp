#include "core/bridge/copy_walkers.h"

#include "core/bridge/copy_keys.h"

namespace velto::core::bridge {
namespace {

Rewrite rewrite_of(store::Stored record, std::string body, std::vector<std::string> removed = {}) {
    record.body = std::move(body);
    return Rewrite{std::move(record), std::move(removed)};
}

}  // namespace

void drop_copies_walker(const std::vector<std::string>& note_ids, DropCopiesWalk& walk, store::Stored record) {
    for (const auto& id : note_ids) {
        if (key_is_of_note(record.key, id)) {
            walk.removals.push_back({std::move(record.key), id});
            return;
        }
    }
    auto body = drop_listed_notes(record.key, record.body, note_ids);
    if (!body) return;
    std::vector<std::string> removed;
    for (const auto& id : note_ids) {
        if (drop_listed_notes(record.key, record.body, {id})) removed.push_back(id);
    }
    walk.rewrites.push_back(rewrite_of(std::move(record), std::move(*body), std::move(removed)));
}

void lock_notes_walker(const std::vector<LockEntry>& marks, const std::vector<std::string>& note_ids,
                       LockNotesWalk& walk, store::Stored record) {
    for (const auto& mark : marks) {
        if (key_is_of_note(record.key, mark.id)) {
            walk.removals.push_back({std::move(record.key), mark.id});
            return;
        }
    }
    if (auto body = mark_locked_in_list(record.key, record.body, marks)) {
        walk.rewrites.push_back(rewrite_of(std::move(record), std::move(*body)));
        return;
    }
    for (auto& id : action_item_ids_of_notes(record.key, record.body, note_ids)) walk.action_items.insert(id);
    if (auto body = blank_locked_action_items(record.key, record.body, marks)) {
        walk.rewrites.push_back(rewrite_of(std::move(record), std::move(*body)));
        return;
    }
    if (key_path(record.key) == "/v1/me/today") walk.day_lists.push_back(std::move(record));
}

void unlock_notes_walker(const std::vector<std::string>& note_ids, UnlockNotesWalk& walk, store::Stored record) {
    for (const auto& id : note_ids) {
        if (key_is_of_note(record.key, id)) {
            if (is_note_locked_answer(record.status, record.body)) walk.stale_answers.push_back(record.key);
            return;
        }
    }
    if (auto body = clear_lock_marks_in_list(record.key, record.body, note_ids)) {
        walk.rewrites.push_back(rewrite_of(std::move(record), std::move(*body)));
    }
}

}  // namespace velto::core::bridge
