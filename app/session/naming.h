#pragma once
// Naming the person of a finished sign-in before its session is kept: GET /v1/me with the new
// token (asked again after 0.5 s and after 1.5 s while the service gives no answer worth keeping),
// the person of a deletion request for an account awaiting deletion, then the session kept through
// the session state. A sign-in whose person cannot be named yet is held for at most 300 s and named
// again by a follow-up run; a token that is not kept in the end is handed back (put on the pending
// revocation list, then one sign-out call), by exactly one party.
//
// Every operation blocks on service calls (30 s each at most) and on the clock's waits: run them
// as tasks. No lock is held across a request or a wait; the session state's locks are taken only
// inside its own calls, and the hold generation guards every change a naming run makes.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/session/session.h"
#include "core/base/runtime.h"

namespace velto::app::session {

// Whether the sign-in is already held (a follow-up run); only then does its hold start count
// against the hold limit.
enum class AlreadyHeld : std::uint8_t { No, Yes };

struct NamingRequest {
    CheckGeneration check_generation = CheckGeneration::Yes;
    std::uint64_t generation = 0;
    std::string token;
    Moment hold_start;  // when the code exchange finished
    std::shared_ptr<Session> session;
    AlreadyHeld held = AlreadyHeld::No;
};

struct NameOutcome {
    // Kept: the session is kept. OnHold: the sign-in waits in the hold. Failed: the token was
    // handed back. Ended: nothing is left to do (stale, or whoever emptied the hold took the token).
    enum class Kind : std::uint8_t { Kept, OnHold, Failed, Ended };
    Kind kind = Kind::Ended;
    std::optional<SignInError> error;  // OnHold and Failed: what stopped the naming
    bool operator==(const NameOutcome&) const = default;
};

inline constexpr std::string_view kNoAnswerWhileHeld = "no answer while the sign-in was held";
inline constexpr std::chrono::milliseconds kQuitHandBackLimit{1500};

NameOutcome name_person(const NamingRequest& request);
// A failure worth retrying: the sign-in is held (or stays held).
NameOutcome hold_unnamed(const NamingRequest& request, SignInError error);
// A final failure: the token is handed back, unless the hold moved on and took it.
NameOutcome give_up_naming(const NamingRequest& request, SignInError error);
// Puts the token on the session's pending revocation list (when it has a data folder), then one
// sign-out call; returns when that call has ended.
void hand_back_token(Session& session, std::string_view token);

// What the rest of the application does when a follow-up run of a held sign-in ends.
class HeldSignInReactions {
public:
    virtual ~HeldSignInReactions() = default;
    // The person was named and the session kept.
    virtual void kept() = 0;
    // The held sign-in failed for good (its token was handed back).
    virtual void failed(const SignInError& error) = 0;
    // The hold ended without a sign-in of its own to report.
    virtual void ended() = 0;
};

// One follow-up run for a held sign-in and the reaction to its outcome. None (and no reaction)
// when nothing is held.
std::optional<NameOutcome> await_held(const std::shared_ptr<Session>& session, HeldSignInReactions& reactions);

// At quit: a held token is handed back, waiting for that at most 1.5 s. What does not finish in
// time is on the pending revocation list and is tried again by the next start.
void hand_back_at_quit(const std::shared_ptr<Session>& session, core::base::Runtime& runtime);

}  // namespace velto::app::session
