#pragma once
// The list of notes the local search answers from while the service cannot be reached, built from
// the read store in one walk that merges the stored pages of the notes list with the stored note
// details (a detail copy is preferred, unless the list has since shown the note locked), and the
// bridge's cache of it, built again only after the store changed.
//
// Building is blocking file work (it opens every record) for the blocking pool and holds no lock of
// the cache; the cache's lock is held only to read or replace the shared snapshot.
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core/local_search/local_note.h"
#include "core/store/read_store.h"

namespace velto::core::bridge {

struct NoteListSnapshot {
    std::vector<local_search::LocalNote> notes;  // each id once
    std::uint64_t changes = 0;                   // the store's change counter read before the walk
};

NoteListSnapshot collect_local_notes(const store::ReadStore& store);

class NoteListCache {
public:
    // The cached snapshot while the store has not changed since it was built; otherwise a new one,
    // built on the calling thread and kept. Two callers that find it stale may both build.
    std::shared_ptr<const NoteListSnapshot> snapshot(const store::ReadStore& store);
    // Forgets the snapshot (the service answered again, sign-out, account gone).
    void drop();

private:
    std::mutex mu_;
    std::shared_ptr<const NoteListSnapshot> cached_;
};

}  // namespace velto::core::bridge
