#pragma once
// What the notes sync remembers between passes, kept as one record "sync:state" in the person's
// read store: what was last read of each note, the list pages kept offline, the notes whose answers
// could not be read in time, and the walk through the notes list that is under way. The record is
// compact JSON, maps and sets in ascending key order, so the same state always gives the same text;
// a record that does not read strictly counts as none (the pass starts afresh). Only the one running
// pass reads or writes it; no locks of its own.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "core/base/record.h"
#include "core/base/runtime.h"
#include "core/store/read_store.h"

namespace velto::core::bridge {
class Bridge;
}  // namespace velto::core::bridge

namespace velto::core::sync {

inline constexpr std::string_view kSyncStateKey = "sync:state";
// The detail digest of a note recorded as locked.
inline constexpr std::string_view kLockedDetail = "locked";

struct NoteState {
    // The digest of the note's list entry when it was last read.
    std::string row;
    // The start of the pass that read it, ms since 1970.
    std::uint64_t read_at_ms = 0;
    // The SHA-256 of the detail answer then (64 lower-case hex digits), or "locked".
    std::string detail;
    bool operator==(const NoteState&) const = default;

    static constexpr bool kAlsoReadsAsArray = true;
    static constexpr auto fields() {
        using namespace core::base;
        return std::tuple{required("row", &NoteState::row), required("read_at_ms", &NoteState::read_at_ms),
                          required("detail", &NoteState::detail)};
    }
};

struct Walk {
    // The next list page to ask for.
    std::string next;
    // The list pages accepted in this walk, ascending.
    std::vector<std::string> pages;
    // [note id, row digest] in list order, each id once.
    std::vector<std::pair<std::string, std::string>> rows;
    std::uint64_t started_ms = 0;
    // Notes listed as locked: their lock object as compact JSON.
    std::map<std::string, std::string> locked;
    bool operator==(const Walk&) const = default;

    static constexpr bool kAlsoReadsAsArray = true;
    static constexpr auto fields() {
        using namespace core::base;
        return std::tuple{required("next", &Walk::next), required("pages", &Walk::pages), required("rows", &Walk::rows),
                          required("started_ms", &Walk::started_ms), with_default("locked", &Walk::locked)};
    }
};

struct SyncState {
    std::map<std::string, NoteState> notes;
    // List pages kept offline, ascending.
    std::vector<std::string> list_pages;
    // Notes whose answers could not be read in time, ascending.
    std::vector<std::string> slow;
    std::optional<Walk> walk;
    bool operator==(const SyncState&) const = default;

    static constexpr bool kAlsoReadsAsArray = true;
    static constexpr auto fields() {
        using namespace core::base;
        return std::tuple{required("notes", &SyncState::notes), required("list_pages", &SyncState::list_pages),
                          with_default("slow", &SyncState::slow), optional("walk", &SyncState::walk)};
    }
};

// The record's text: compact, members in their order, ids and sets ascending.
std::string state_text(const SyncState& state);
// The state a stored text holds; nothing when it does not read (the whole record then counts as none).
std::optional<SyncState> read_state(std::string_view text);

// The stored record, read on the blocking pool; nothing when the store has none.
std::optional<store::Stored> read_state_job(const store::ReadStore& store);
// Writes the whole state for the owner through the bridge's copy step; nothing is reported.
void save_state(bridge::Bridge& bridge, base::Runtime& runtime, const std::string& owner, const SyncState& state);

// Ascending sets kept in vectors.
void insert_sorted(std::vector<std::string>& set, std::string_view value);
void erase_sorted(std::vector<std::string>& set, std::string_view value);
bool contains_sorted(const std::vector<std::string>& set, std::string_view value);

}  // namespace velto::core::sync
