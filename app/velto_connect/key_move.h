#pragma once
// The move service's part in a key hand-over to this PC: asking the device that holds a recorder's
// key to give it and let go (a move request without a key here, naming the hand-over's relay link),
// the ask that stays pending while the hand-over runs, its withdrawal, and the short wait for the
// holder's release before the connect that follows a filed key.
//
// A holder that cannot be asked never stops a hand-over: the code is shown all the same and a log
// line says why. Only the service's 409 answers end it (`handover_link_gone`: the code expired;
// any other: wait for the phone). A 404 that is not about the request or the device turns asking
// off for 600 s (`off_until` of the moving state).
//
// Locks: the moving state's lock is held while the answer is read and the pending ask, the
// moving-with-key mark or `off_until` is written; the pending ask's own lock only to put or take
// it; none across a call to the service.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "app/state/app_state.h"
#include "core/base/runtime.h"
#include "platform/environment.h"

namespace velto::app::velto_connect::key_move {

inline constexpr std::chrono::seconds kAskOffFor{600};
inline constexpr std::chrono::seconds kHolderWait{20};
inline constexpr std::string_view kMovingTarget = "velto_windows_lib::velto_connect::moving";

enum class Asked { Asked, NotAsked, LinkGone, Refused };

// Asks the holder of the recorder's key to give it through the relay link.
Asked ask_holder(const state::AppState& state, const std::string& person, const std::string& recorder_id,
                 const std::string& link_id, core::base::Clock& clock,
                 const platform::Environment& env = platform::system_environment());

// The ask a hand-over made and nothing withdrew or consumed yet.
struct PendingAsk {
    std::string person;
    std::string recorder_id;
    std::string request_id;
};
std::optional<PendingAsk> take_pending_ask();

// The pending ask leaves the moving state; its request is deleted at the service when the page
// still shows its person and a move client can be made.
void withdraw(const state::AppState& state);

// After a filed key: waits at most 20 s while the pending ask for this recorder stays waiting at the
// service (the ask is consumed whatever follows).
void wait_for_holder(const state::AppState& state, const std::string& person, const std::string& recorder_id,
                     core::base::Clock& clock);

// This PC's client id for the move service (velto-move-client.txt), made and kept when there is
// none; none when it cannot be kept.
std::optional<std::string> client_identity(const state::AppState& state);

}  // namespace velto::app::velto_connect::key_move
