#pragma once
// Walk steps that read the service's stored replies back out of the read store, one record at a
// time, filling collections that the walk owns. No step writes to the store or fails: a body that
// is not JSON or not of the expected shape simply adds less.
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/store/read_store.h"

namespace velto::core::bridge {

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
