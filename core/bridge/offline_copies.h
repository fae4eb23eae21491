#pragma once
// Offline copies of the service's answers about notes, note lists and the person's own records,
// kept in the read store so that the web application can still show them while the service cannot
// be reached: which answers are copied, storing and finding a copy (with the fall-back from a
// workspace view of a note to the copy stored without workspace), and forgetting every copy of a
// deleted note.
//
// The tasks are blocking file work (the relay runs them on the blocking pool and awaits them); they
// take no lock of their own across their steps, only the read store's locks per operation. A copy
// is only ever written under the owner the relay captured when its request started.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/store/read_store.h"

namespace velto::core::bridge {

inline constexpr std::string_view kBridgeLog = "velto_core::bridge";

// True when the store is open for exactly this person.
bool store_is_for(const store::ReadStore& store, std::string_view owner);

// Whether an answer may be kept: a JSON content type and a body that parses as a JSON object or
// array nested within the nesting limit (for the notes list and the action items: an object whose
// "items" is an array).
bool is_worth_copying(std::string_view path, std::optional<std::string_view> content_type, std::string_view body);

// Writes the copy under the owner; true when written.
bool store_copy_task(store::ReadStore& store, std::string_view owner, store::Stored record);

// The copy that answers a request with this key: the one under the key, else the one under the
// note's key without workspace part. A copy whose body does not read as JSON within the nesting
// limit is never given: it is removed from the store and logged.
std::optional<store::Stored> read_copy_task(store::ReadStore& store, std::string_view key);

// Removes every copy of the notes and takes them out of the stored notes lists. Gives the notes for
// which some copy could not be removed or rewritten, sorted, each once.
std::vector<std::string> forget_notes_task(store::ReadStore& store, const std::vector<std::string>& note_ids);

// Sorted in ascending byte order, each once.
std::vector<std::string> sorted_unique(std::vector<std::string> ids);

}  // namespace velto::core::bridge
