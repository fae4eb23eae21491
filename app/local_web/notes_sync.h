#pragma once
// The offline notes copy task: one sync pass at a time for the signed-in person (core/sync/pass.h),
// spaced out by waits that a wake-up ends early (app/offline/notes_sync_wake.h), nothing on a
// metered connection, five minutes after a rate limit; what a pass learns goes to the offline state,
// and a session the service no longer takes goes to the sign-out check.
//
// The task runs on a thread of its own for the whole process; its connection checks run on the run
// time's blocking pool. It holds no lock; its two signals are process-wide atomics.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/runtime.h"
#include "core/sync/fetch.h"
#include "core/sync/plan.h"
#include "platform/app_shell.h"

namespace velto::app::state {
struct AppState;
}  // namespace velto::app::state

namespace velto::app::local_web {

inline constexpr std::chrono::seconds kFirstSyncAfter{5};
inline constexpr std::chrono::seconds kShortSyncWait{60};
inline constexpr std::chrono::seconds kLongSyncWait{300};

// What one look of the task needs of the rest of the program (the task's own form: notes_sync_parts).
struct NotesSyncParts {
    std::function<std::optional<std::string>()> signed_in;
    std::function<std::optional<std::string>(const std::string& person)> token_for;
    std::function<std::optional<std::string>()> store_owner;
    std::function<void()> reopen_store;
    // Whether the connection is metered: asked of the blocking pool, a failure counting as no.
    std::function<bool()> metered;
    std::function<core::sync::SyncOutcome(const std::string& token, const core::sync::MayContinue& may_go_on,
                                          const core::sync::SyncConfig& config)>
        run_pass;
    std::function<std::string()> language;
    std::function<void()> report_online;
    std::function<void(std::string_view detail)> report_offline;
    // The service refused the session: one check of it, with the token it refused.
    std::function<void(const std::string& token)> sign_out_check;
    // Waits for the time or a wake-up, whichever comes first.
    std::function<void(std::chrono::milliseconds)> wait;
    std::function<std::uint64_t()> uptime_ms;
};

// One look: a pass when one may run, and the wait that follows it.
std::chrono::milliseconds notes_sync_round(NotesSyncParts& parts, core::base::Clock& clock);

// The task's body: the first wait, then looks and waits while `keep_going` says so (always, in the
// program).
void run_notes_sync(NotesSyncParts& parts, core::base::Clock& clock, const std::function<bool()>& keep_going);

// The task's parts in the program.
NotesSyncParts notes_sync_parts(platform::App& app, std::shared_ptr<state::AppState> state);
// Starts the task once for the run.
void start_notes_sync(platform::App& app);

}  // namespace velto::app::local_web
