#pragma once
// The session's upkeep for the life of the process: once a minute a held sign-in is worked on, the
// session is checked again when a check is due (after a gap of 5 minutes, such as a sleep, or every
// 10 minutes unless the last confirmation is less than 2 hours old), and at most every 10 minutes
// the tokens waiting on the revocation list are tried again while the list exists. Also the one
// server call for the token a sign-out ended.
//
// A tick runs on the blocking pool and holds no lock across a wait; the retry pass runs detached,
// and the list's own lock keeps its changes apart. Missed ticks are skipped, not made up.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/signin/session_check.h"
#include "app/state/app_state.h"
#include "core/base/runtime.h"

namespace velto::app::signin {

inline constexpr std::chrono::seconds kUpkeepInterval{60};
inline constexpr std::uint64_t kUpkeepGapMs = 300'000;
inline constexpr std::uint64_t kUpkeepCheckMs = 600'000;
inline constexpr std::uint64_t kConfirmationHoldsMs = 7'200'000;
inline constexpr std::uint64_t kRetryEveryMs = 600'000;

// The loop's memory across ticks, in ms since 1970.
struct UpkeepTimes {
    std::uint64_t last_tick = 0;
    std::uint64_t last_check = 0;
    std::uint64_t last_retry = 0;  // 0: never
    static UpkeepTimes starting_at(std::uint64_t now_ms) { return {now_ms, now_ms, 0}; }
};

// One tick at `now_ms`; `spawn_retry` starts a retry pass of the waiting tokens without waiting.
void upkeep_tick(state::AppState& state, UpkeepTimes& times, std::uint64_t now_ms, SessionEndUi& ui,
                 const std::function<void()>& spawn_retry);

// One retry pass over the tokens of the revocation list that are due (blocking; the upkeep runs it
// detached on the blocking pool).
void retry_pending_revokes(state::AppState& state);

// The loop for the life of the run: the first tick now, on the calling thread, then one a minute on
// the blocking pool until the run time stops.
void session_upkeep(std::shared_ptr<state::AppState> state, core::base::Runtime& runtime,
                    std::shared_ptr<SessionEndUi> ui);
// Starts session_upkeep on the blocking pool and returns at once.
void spawn_sign_out_revoke_task(std::shared_ptr<state::AppState> state, core::base::Runtime& runtime,
                                std::shared_ptr<SessionEndUi> ui);

// Tells the server about the token a sign-out ended, and files the outcome on the list when the
// token was kept there.
enum class KeptOnList : bool { No, Yes };
void revoke_at_sign_out(state::AppState& state, const std::string& token, KeptOnList kept);

}  // namespace velto::app::signin
