#pragma once
// Notes locked by the free plan's history limit. When the service answers a request for a note
// with such a refusal, the offline copies stop showing the note: its copies go, a stored refusal
// takes their place (under the note's detail key, without workspace part), the note is marked
// locked in the stored notes lists and its action items lose their content. When an answer shows
// the note readable again, the refusal and the marks go. The ids of the notes locked this way are
// kept in the read-store record "notes:locked".
//
// Both tasks are blocking file work run on the blocking pool. One process-wide lock guards
// "notes:locked" from its read to its write (in the unlock task, across the whole task), so that
// tasks running at once never lose each other's ids; the store's own locks cover each operation.
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/bridge/lock_marks.h"
#include "core/store/read_store.h"

namespace velto::core::bridge {

inline constexpr std::string_view kLockedNotesKey = "notes:locked";

// The ids in "notes:locked"; a missing or malformed record gives the empty set.
std::set<std::string> read_locked_notes(const store::ReadStore& store);
// Writes "notes:locked" under the owner; the result is not looked at.
void write_locked_notes(store::ReadStore& store, std::string_view owner, const std::set<std::string>& ids);

// Locks the notes for the owner. Gives the ids for which some part failed (all of them when the
// store is not the owner's), sorted, each once.
std::vector<std::string> lock_notes_task(store::ReadStore& store, std::string_view owner,
                                         const std::vector<LockEntry>& entries);

// Unlocks those of the notes that "notes:locked" holds. The record shrinks only when every removal
// and write succeeded, so a failed unlock is repeated by the next readable answer.
void unlock_notes_task(store::ReadStore& store, std::string_view owner, const std::vector<std::string>& note_ids);

}  // namespace velto::core::bridge
