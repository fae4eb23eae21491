#pragma once
// One pass of the offline notes copy: it refreshes the person's account answers, walks the notes
// list page by page (a walk may span passes, for at most 12 hours), turns notes the list shows
// locked into their locked form, reads the notes that are new, changed, missing offline or due for
// a refresh, forgets notes that are gone, and keeps its progress in the read store (sync_state.h)
// at checkpoints: every 10 list pages, every 20 notes read, when a request stops it, and at its end.
// Every request goes through fetch_path (fetch.h), so a pass sends at most two requests a second
// and stops at the first request after the person or the connection's cost changed.
//
// Blocking: the sync task runs it; disk work goes to the run time's blocking pool. Nothing of it
// lives on in memory; a pass cut off anywhere goes on from its last checkpoint.
#include <string_view>

#include "core/base/runtime.h"
#include "core/bridge/bridge.h"
#include "core/sync/fetch.h"
#include "core/sync/plan.h"

namespace velto::core::sync {

// The account answers refreshed at the start of every pass, in order.
inline constexpr std::string_view kAccountPaths[] = {"/v1/me",
                                                     "/v1/me/preferences",
                                                     "/v1/me/permissions",
                                                     "/v1/auth/mode",
                                                     "/v1/me/today",
                                                     "/v1/action-items?status=suggested",
                                                     "/v1/action-items?limit=100"};

SyncOutcome run_pass(std::string_view token, const MayContinue& may_go_on, bridge::Bridge& bridge,
                     base::Runtime& runtime, const SyncConfig& config);

}  // namespace velto::core::sync
