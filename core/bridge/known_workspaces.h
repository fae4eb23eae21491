#pragma once
// Workspaces the person belongs to, and dropping the offline copies of a workspace they left. The
// bridge learns of a departure from a "not_a_member" refusal to a request made under a workspace,
// or from the organisations listed in the answer to "/v1/me", whose workspaces it keeps in the
// read-store record "workspaces:known". The copies of a workspace are the records whose key has a
// "|" part equal to it, and every copy of a note whose stored "recording" names it.
//
// The tasks are blocking file work run on the blocking pool. One process-wide lock guards
// "workspaces:known" across the whole update, so that updates running at once never lose a
// workspace whose copies still wait to be dropped.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/store/read_store.h"

namespace velto::core::bridge {

inline constexpr std::string_view kKnownWorkspacesKey = "workspaces:known";

// 403 with a JSON object whose "error" is "not_a_member".
bool is_not_member_answer(std::uint16_t status, std::string_view body);

// The "workspaceId" strings of the items of the body's "organisations" array; nothing when the
// body has no such array.
std::optional<std::set<std::string>> listed_workspace_ids(std::string_view body);

// The ids in "workspaces:known"; a missing or malformed record gives the empty set.
std::set<std::string> read_known_workspaces(const store::ReadStore& store);

// Removes the workspace's copies; true when every removal succeeded.
bool drop_workspace_copies(store::ReadStore& store, std::string_view workspace);

// drop_workspace_copies while the store is the owner's; false (and nothing done) otherwise.
bool drop_workspace_task(store::ReadStore& store, std::string_view owner, std::string_view workspace);

// Keeps the listed workspaces as known and drops the copies of the known ones no longer listed; a
// workspace whose copies could not all be removed stays known, to be dropped at the next list.
void update_known_workspaces_task(store::ReadStore& store, std::string_view owner, const std::set<std::string>& listed);

}  // namespace velto::core::bridge
