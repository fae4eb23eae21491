#pragma once
// The walkers of the offline-copy jobs: a job hands every record of the read store to its walker,
// one at a time, and the walker decides what the record needs (a copy of a note to remove, a list
// copy to rewrite, a stale refusal to remove) and appends it to the job's lists. After the walk the
// job deletes and writes. Walkers never touch the store, keep nothing between calls but what they
// append, and never fail; they run on the job's thread.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "core/bridge/lock_marks.h"
#include "core/store/read_store.h"

namespace velto::core::bridge {

struct CopyToRemove {
    std::string key;
    std::string note_id;
};

// A stored record with a new body; key, content type, stored time and status are kept. For a
// dropped note, `removed_notes` names the notes the rewrite took out of the list.
struct Rewrite {
    store::Stored record;
    std::vector<std::string> removed_notes;
};

// Notes that are gone: their copies are removed and they are taken out of list copies.
struct DropCopiesWalk {
    std::vector<CopyToRemove> removals;
    std::vector<Rewrite> rewrites;
};
void drop_copies_walker(const std::vector<std::string>& note_ids, DropCopiesWalk& walk, store::Stored record);

// Notes locked by the history limit: their copies are removed, list and action-item copies marked,
// and the day lists put aside until the walk has found every action item of the locked notes.
struct LockNotesWalk {
    std::vector<CopyToRemove> removals;
    std::vector<Rewrite> rewrites;
    std::set<std::string> action_items;
    std::vector<store::Stored> day_lists;
};
void lock_notes_walker(const std::vector<LockEntry>& marks, const std::vector<std::string>& note_ids,
                       LockNotesWalk& walk, store::Stored record);

// Notes shown readable again: their stored refusals go and list copies lose their marks.
struct UnlockNotesWalk {
    std::vector<std::string> stale_answers;
    std::vector<Rewrite> rewrites;
};
void unlock_notes_walker(const std::vector<std::string>& note_ids, UnlockNotesWalk& walk, store::Stored record);

}  // namespace velto::core::bridge
