#include "core/bridge/note_list.h"

#include <map>

#include "core/bridge/stored_replies.h"

namespace velto::core::bridge {

NoteListSnapshot collect_local_notes(const store::ReadStore& store) {
    NoteListSnapshot snapshot;
    snapshot.changes = store.change_counter();
    LocalNoteMap details;
    LocalNoteMap listed;
    store.for_each([&](store::Stored record) { local_notes_step(details, listed, std::move(record)); });

    std::map<std::string, std::uint64_t> lock_marks;
    for (const auto& [id, entry] : listed) {
        if (entry.second.locked) lock_marks.emplace(id, entry.first);
    }
    std::set<std::string> kept;
    for (auto& [id, entry] : details) {
        auto mark = lock_marks.find(id);
        if (mark != lock_marks.end() && mark->second >= entry.first) continue;
        kept.insert(id);
        snapshot.notes.push_back(std::move(entry.second));
    }
    for (auto& [id, entry] : listed) {
        if (!kept.contains(id)) snapshot.notes.push_back(std::move(entry.second));
    }
    return snapshot;
}

std::shared_ptr<const NoteListSnapshot> NoteListCache::snapshot(const store::ReadStore& store) {
    {
        std::lock_guard lk(mu_);
        if (cached_ && cached_->changes == store.change_counter()) return cached_;
    }
    auto fresh = std::make_shared<const NoteListSnapshot>(collect_local_notes(store));
    std::lock_guard lk(mu_);
    cached_ = fresh;
    return fresh;
}

void NoteListCache::drop() {
    std::lock_guard lk(mu_);
    cached_.reset();
}

}  // namespace velto::core::bridge
