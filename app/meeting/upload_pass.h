#pragma once
// The background upload of waiting meetings: the pending-meetings task, which wakes 300 s after
// each tick ended, finishes the owed removals, lets retries go at once when the PC moved to another
// network, and, while no meeting records and the signed-in person has recordings waiting, runs one
// pass; and the pass itself, which the task, the start, a stop, the sign-out question and some
// commands start. A pass first repairs what earlier runs left (the recovery step), waits on a
// metered connection or a deletion of the account (background passes only), then hands the
// signed-in person's recordings one by one to the finish: first those still held in memory, then
// the finished files of the person's folder. It ends by telling the pages and the tray.
//
// Passes block their task; several may run at once, kept apart by the recordings' claims. Locks are
// taken only for a copy (the meeting slot, the saving list, the session, the waiting lists).
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/meeting/finish_recording.h"
#include "app/meeting/finishing_ops.h"
#include "core/base/stop.h"
#include "core/meeting/claims.h"

namespace velto::app::meeting {

inline constexpr auto kPendingTick = std::chrono::seconds(300);
// A retry wait that ends within a minute is over; one further ahead than the longest wait plus a
// minute holds nothing back either.
inline constexpr std::uint64_t kWaitSlackMs = 60'000;
inline constexpr std::uint64_t kLongestWaitMs = 21'660'000;

// The finishing operations of this build: the finish and the pass with the context they tell the
// person through; the other members are FinishingOps' own.
class UploadOps : public FinishingOps {
public:
    explicit UploadOps(FinishContext cx) : FinishingOps(cx.sealer), cx_(std::move(cx)) {}

    bool finish_recording(state::AppState& state, const core::meeting::PendingMeeting& record,
                          const std::variant<std::filesystem::path, WavAudio>& audio,
                          core::meeting::RecordingClaim claim, PassOrigin origin,
                          core::meeting::RetryConfirmation* retry) override;
    void upload_pending(state::AppState& state, PassOrigin origin, core::meeting::RetryConfirmation* retry) override;

    const FinishContext& context() const { return cx_; }

private:
    FinishContext cx_;
};

// A claim on a recording whose "<folder>/<id>.velto-audio" is still there; none otherwise (and no
// claim is left behind).
std::optional<core::meeting::RecordingClaim> claim_if_saved(const std::filesystem::path& folder, std::string_view id,
                                                            std::chrono::milliseconds wait = {});
// Whether the connection is metered, where the background upload waits (a reading that fails counts
// as not metered). Blocking.
bool metered_check();
// Keeps the metered wait as the reason recordings wait, unless the signed-in person's own reason is
// kept already; a kept "couldn't reach velto" is no reason now that the connection is known.
void note_metered_wait(state::AppState& state, MeetingUi& ui);
// Whether a background pass leaves the recording for later: its retry wait ends more than a minute
// from now, but not absurdly far ahead.
bool waits_now(const core::meeting::PendingMeeting& record, std::uint64_t now_ms);

// One pass (the body of UploadOps::upload_pending); finishes go through `ops`.
void upload_pass(const FinishContext& cx, FinishingOps& ops, PassOrigin origin,
                 core::meeting::RetryConfirmation* retry);

// What the pending-meetings task carries from tick to tick: the network's name last read.
struct PendingTaskState {
    bool read = false;
    std::optional<std::string> name;
};
// Takes the name now read; true when it tells of another network (never on the first reading, nor
// for a reading without a name).
bool network_changed(PendingTaskState& task, const std::optional<std::string>& name);
// One tick of the task after its wait.
void pending_tick(state::AppState& state, PendingTaskState& task);
// The task: a tick 300 s after the previous one ended, until stopped.
void pending_loop(state::AppState& state, core::base::Clock& clock, core::base::StopToken stop);
// Starts the task on the run time's blocking threads and lets it go: it runs until the program
// ends. Called once, by the set-up step.
void start_pending_task(std::shared_ptr<state::AppState> state);

}  // namespace velto::app::meeting
