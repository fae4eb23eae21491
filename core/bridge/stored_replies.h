#pragma once
// Walk steps that read the service's stored replies back out of the read store, one record at a
// time, filling collections that the walk owns: the notes kept for the local search (from stored
// pages of the notes list and stored note details) and the records of a workspace. No step writes
// to the store or fails: a body that is not JSON or not of the expected shape simply adds less.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/local_search/local_note.h"
#include "core/store/read_store.h"

namespace velto::core::bridge {

// A note of one element of a notes list's "items": nothing unless it is an object with a string "id".
std::optional<local_search::LocalNote> local_note_of_item(const nlohmann::json& item);

// Note id -> (stored time of the record it came from, note).
using LocalNoteMap = std::map<std::string, std::pair<std::uint64_t, local_search::LocalNote>>;

// Adds the notes of a stored notes-list page to the list map (a page stored at the same time or
// later replaces an entry) or of a stored note detail to the detail map (only a later one replaces).
void local_notes_step(LocalNoteMap& details, LocalNoteMap& listed, store::Stored record);

// What the workspace walk collects for a workspace W.
struct WorkspaceWalk {
    std::vector<std::string> removals;   // keys with a "|" part equal to W
    std::set<std::string> notes;         // ids of notes whose stored "recording" names W
    std::vector<std::string> note_keys;  // keys of other copies under "/v1/recordings/<id>"
};

// Sorts one record into the workspace walk's collections (byte-exact comparisons; with W empty the
// "|" test is skipped and only an empty "workspaceId" names W).
void workspace_step(std::string_view workspace, WorkspaceWalk& walk, store::Stored record);

// The note id segment of a key under "/v1/recordings/" (up to the next "/" or the end), or empty.
std::string_view note_segment_of_key(std::string_view key);

}  // namespace velto::core::bridge
