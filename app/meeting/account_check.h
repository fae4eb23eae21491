#pragma once
// Whether the owner of a recording still has an account, asked after an upload answer hinted that
// it is gone: GET /v1/me with the upload's token, and for an account whose deletion is under way
// the deletion's blocking state. A gone account is marked (which wakes the removal of its local
// data); a failed or unclear answer marks nothing.
//
// Blocking (two requests at most, 30 s each): a task's work.
#include <string_view>

#include "app/state/app_state.h"

namespace velto::app::meeting {

void check_account_gone(state::AppState& state, std::string_view account_id, std::string_view token);

// A blocking-state body says the user's deletion runs: its "deletionState" has the "targetType"
// "user" and the "status" "account_deletion_in_progress".
bool deletion_in_progress(std::string_view body);

}  // namespace velto::app::meeting
