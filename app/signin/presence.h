#pragma once
// The recorder side of a sign-out: the person's entries leave the list of keys seen working on this
// PC, and the move service is told that this PC no longer holds a key for the person (a DELETE of
// the presence with this PC's client id). Nothing is sent without a client id in UUID version 4
// form; the sign-out never makes one.
//
// Locks: the move-call lock (held by the move service's own calls) is waited for at most 3 s and
// then gone on without; the list cache's plain lock is held for the file's read or write only. The
// presence call waits at most 3 s for its answer.
#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/state/app_state.h"
#include "core/auth/user.h"
#include "core/recorder/switches.h"
#include "core/velto_move/move_client.h"
#include "core/velto_move/proven_list.h"
#include "platform/environment.h"

namespace velto::app::signin {

inline constexpr std::chrono::seconds kMoveCallWait{3};
inline constexpr std::string_view kPresencePath = "/v1/velto-move/presence";

using core::recorder::RecorderSwitches;

// The move service's client for the signed-in person, or why there is none: "nobody is signed in: the
// live server is not asked", or "live server refused: " and the reason.
std::expected<core::velto_move::MoveClient, std::string> move_client(const state::AppState& state);

// The person tag of the user while that user is the one signed in now, else none.
std::optional<std::string> current_person_tag(const state::AppState& state,
                                              const std::optional<core::auth::User>& user);

// Writes the file through a temporary name, flushed and renamed over it.
std::expected<void, std::string> write_durable(const std::filesystem::path& path, std::string_view bytes);

// Held by every call to the move service.
std::timed_mutex& move_call_lock();

// The process-wide copy of velto-move-proven.txt, shared with the move-service code.
struct ProvenListCache {
    std::mutex mu;
    bool loaded = false;
    core::velto_move::ProvenList list;
};
ProvenListCache& proven_list_cache();

// The pair's entries leave the list of keys seen working (the ID in either case); the file is
// written back only when something went, never over a file that could not be read.
void forget_proven(const state::AppState& state, std::string_view person, std::string_view recorder_id);
// The key counts as seen working for the pair; written back when the list changed.
void note_proven(const state::AppState& state, std::string_view person, std::string_view recorder_id,
                 std::string_view fingerprint);

// The person's proven entries dropped, the presence removed at the move service and, once it
// answered, the owed entries dropped too. Nobody signed in: nothing.
void forget_person_on_this_pc(state::AppState& state,
                              const platform::Environment& env = platform::system_environment());

}  // namespace velto::app::signin
