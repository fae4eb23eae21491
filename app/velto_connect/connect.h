#pragma once
// Connect from the flow: link this PC to one recorder the person holds a key for, through the
// flow's recorder session, and say how it ended as one `LinkStatus`. Also the flow's one step
// permit, which keeps the flow's steps (pick, confirm, try again, own erase) one at a time.
//
// A Connect never fails: every end is a `LinkStatus` and a log line. It tries once more, one
// second later, when the first attempt ends because Windows had just paired with the recorder.
//
// Locks: the permit is the only lock here; it is held by a command from its opening checks to its
// answer and never taken twice by one step. The recorder session guards the link itself.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include "app/state/app_state.h"
#include "app/velto_connect/views.h"
#include "core/base/runtime.h"
#include "core/recorder/connect.h"
#include "core/recorder/session.h"
#include "core/recorder_setup/status_codes.h"

namespace velto::app::velto_connect::flow {

inline constexpr std::chrono::seconds kPermitWait{25};
inline constexpr std::chrono::seconds kFreshPairingPause{1};
inline constexpr std::string_view kAlreadyConnected = "already connected: disconnect first";

// The flow's one permit, and a hold on it that gives it back when dropped.
class PermitHold {
public:
    PermitHold(PermitHold&& other) noexcept : held_(std::exchange(other.held_, false)) {}
    PermitHold& operator=(PermitHold&&) = delete;
    ~PermitHold();

private:
    friend std::optional<PermitHold> try_permit();
    friend std::optional<PermitHold> wait_permit(core::base::Clock& clock, std::chrono::milliseconds limit);
    PermitHold() : held_(true) {}
    bool held_;
};
std::optional<PermitHold> try_permit();
// Waits at most `limit` on the clock (pick and own erase: 25 s).
std::optional<PermitHold> wait_permit(core::base::Clock& clock, std::chrono::milliseconds limit = kPermitWait);

// What one Connect does, in the order it does it; the running program's form is `session_steps`.
struct ConnectSteps {
    // Which recorder the flow's session links for the person, without waiting for its lock.
    std::function<core::recorder::LinkCheck()> check_link;
    // The automatic reconnect stops aiming at the recorder linked before.
    std::function<void()> clear_reconnect_target;
    // Ends the person's link, dropping its step lines.
    std::function<void()> disconnect;
    std::function<core::recorder_setup::ConnectEnd()> connect;
    std::function<void(std::chrono::milliseconds)> pause;
    // The person uses the recorder here (the list of recorders on this PC).
    std::function<void()> note_recorder;
    // The link is up for this (upper-cased) recorder ID.
    std::function<void(const std::string& recorder_id)> link_up;
};

LinkStatus connect(const ConnectSteps& steps, std::string_view recorder_id, bool card);

// The Connect over the flow's recorder session for the person, with the connect steps' context
// (its picked recorder, reporter, links, keys and claim checker filled by the caller).
ConnectSteps session_steps(const state::AppState& state, std::string person, std::string recorder_id,
                           core::recorder::ConnectContext& context);

// The steps of the flow's reset that come before the hand-over and the link: the reconnect, the
// moving state, a pending give, the take-over yes and a waiting set-up. Each a hook filled by the
// part of the program that owns it (none: nothing to do).
struct ResetHooks {
    std::function<void()> forget_reconnects;
    std::function<void()> reset_moving_state;
    std::function<void()> stop_giving;
    std::function<void()> give_back_waiting_setup;
};
void set_reset_hooks(ResetHooks hooks);
// A set-up that waits for the typed confirm is given back to the server (nothing when none waits).
void give_back_waiting_setup();
// Runs those steps in order; `reset` (slots.h) goes on with the hand-over and the link.
void reset_before_link();

}  // namespace velto::app::velto_connect::flow
