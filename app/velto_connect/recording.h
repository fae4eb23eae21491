#pragma once
// Record control and the recording state of the flow's live link to the recorder.
//
// Record control (`record_control`): the bar's presses start (APP&STA) or stop (APP&STO) a take.
// It asks the state first (APP&STE, 3 s), sends only what changes something, waits 6 s for the
// recorder's word and looks once more (APP&STE) when none or the opposite came. It holds the
// session's step lock (at most 3 s to get it) for its whole run, never retries, never sends a
// command twice, and a link it finds dead at the end is given up as lost.
//
// Recording state (`follow_recording_state`): one follower per new link settles the recorder's
// answers against glitches (a first "recording" counts after a second answer or 2 s; "not
// recording" while a take shows counts after 2 s) and keeps the recording flag, the recording bar
// and the import in step with it. The rules are `FollowerRules`, a plain state machine over the
// follower's events with its effects behind an interface, so that they can be driven on their own.
//
// Process-wide atomics: the followed link's generation (0: none), the recording-unconfirmed flag
// (the import waits while it is set) and the missed-frames re-check mark.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "app/state/app_state.h"
#include "app/velto_import/bar.h"
#include "core/recorder/session.h"

namespace velto::app::velto_connect::flow {

using RecordControlError = velto_import::RecordFailure;
using RecordControlOutcome = velto_import::RecordOutcome;

inline constexpr std::chrono::seconds kRecordLockWait{3};
inline constexpr std::chrono::seconds kStateAnswerWait{3};
inline constexpr std::chrono::seconds kRecordAnswerWait{6};
inline constexpr std::chrono::seconds kSettle{2};

// `person`: the signed-in person's tag (none: NotConnected).
RecordControlOutcome record_control(core::recorder::RecorderSession& session, const std::optional<std::string>& person,
                                    bool want_recording);
RecordControlOutcome record_control(const state::AppState& state, bool want_recording);

std::atomic<std::uint64_t>& current_link_generation();
std::atomic<bool>& recording_unconfirmed();
std::atomic<bool>& missed_frames_recheck();

// What the follower's rules make happen.
class FollowerEffects {
public:
    virtual ~FollowerEffects() = default;
    // Whether this follower still follows the current link (generation), and whether the session's
    // current link is still its own.
    virtual bool following() = 0;
    virtual bool session_current() = 0;
    virtual void set_flag(bool recording) = 0;
    virtual void show_recording() = 0;
    // True when a recording ended (its takes kept), false when the bar only paused.
    virtual bool recorder_stopped() = 0;
    virtual void start_pass() = 0;
    virtual bool bar_holds_take() = 0;
    virtual void clear_unconfirmed() = 0;
};

enum class Reported : std::uint8_t { Recording, NotRecording, Unknown };

struct FollowerRules {
    using Instant = core::base::Clock::steady_time;
    std::optional<Instant> recording_since;
    std::optional<Instant> not_recording_since;
    bool shown = false;
    bool ended_while_shown = false;
    Reported last = Reported::Unknown;
    bool unconfirmed = false;
    std::optional<Instant> unconfirmed_not_recording_since;

    void update(FollowerEffects& fx, Reported state, Instant at);
    void timer(FollowerEffects& fx, Instant now);
    void settle(FollowerEffects& fx, Instant now);
    // A reply's state: the update rule, the unconfirmed bookkeeping, the timer and settle rules.
    void reported(FollowerEffects& fx, Reported state, Instant at);
    // Missed replies: starts afresh; true when a re-check should start.
    bool missed(FollowerEffects& fx);
    // When the loop should look again at the latest.
    Instant next_look(Instant now) const;
};

// The follower's task for one link: ends by itself when the link drops or a newer link comes.
void follow_recording_state(platform::App& app, core::recorder::RecorderSession& session, std::string person,
                            std::uint64_t link_number, core::recorder::Replies::Subscription replies,
                            core::base::Watch<bool>::Receiver link_state);
void recheck_after_missed_frames(platform::App& app, core::recorder::RecorderSession& session, std::string person,
                                 std::uint64_t link_number);

// Fills the link-up hook of the follower and the recording bar's hooks (record control, colour,
// import pass); once per run.
void install_recording();

}  // namespace velto::app::velto_connect::flow
