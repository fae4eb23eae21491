#pragma once
// The operations of meeting finishing, upload and recovery that stopping, saving and the folder
// steps call, behind one interface. Recovery, removals, splitting, the network name and the upload
// itself come with later work: until then their members here are null forms that log one line and
// change nothing. Writing out the meetings held in memory and preparing a saved recording for its
// upload have working forms here, so that nothing a stop keeps is lost meanwhile.
//
// Members are blocking work (called from the blocking pool or the quit on the main thread) unless
// said otherwise; an implementation locks for itself.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/state/app_state.h"
#include "core/meeting/claims.h"
#include "speech/meeting/finish.h"

namespace velto::core::meeting {
struct RetryConfirmation;
}  // namespace velto::core::meeting

namespace velto::app::meeting {

using speech::meeting::FinishedRecording;
using speech::meeting::WavAudio;

// Why an upload pass or a finish runs: a background pass (the start, the timed task, the sign-out
// question, after a stop); right after a stop or at a person's asking; a person's Agree that
// retries the uploads waiting for it. Every origin but the first tells the person how it went and
// passes over retry waits and a metered connection.
enum class PassOrigin : std::uint8_t { Background, AfterStop, Retry };
using FinishOrigin = PassOrigin;

// A saved recording readied for its upload: not saved, split into parts (which go up on their own),
// or one recording with its record and its audio (a file, or a WAV image held in memory).
struct SaveOutcome {
    enum class Kind : std::uint8_t { NotSaved, Split, Ready };
    Kind kind = Kind::NotSaved;
    core::meeting::PendingMeeting record;
    std::variant<std::filesystem::path, WavAudio> audio;
    bool saved() const { return kind != Kind::NotSaved; }
};

class FinishingOps {
public:
    // `sealer`: what held audio is sealed with (none: the user sealer).
    explicit FinishingOps(const platform::Sealer* sealer = nullptr) : sealer_(sealer) {}
    virtual ~FinishingOps() = default;

    // Writes the meetings held in memory into their folders; with `force` also those whose
    // recording another task holds. True when one was written.
    virtual bool flush_saving(state::AppState& state, bool force);
    // Splits a recording too long for one upload and writes one held in memory (17.109's work).
    virtual SaveOutcome prepare_upload_audio(state::AppState& state, FinishedRecording finished);
    // Takes one recording to the account (a task's work); the claim passes in. False when the pass
    // that asked must end here. `retry` comes with PassOrigin::Retry.
    virtual bool finish_recording(state::AppState& state, const core::meeting::PendingMeeting& record,
                                  const std::variant<std::filesystem::path, WavAudio>& audio,
                                  core::meeting::RecordingClaim claim, PassOrigin origin,
                                  core::meeting::RetryConfirmation* retry);
    // One upload pass (a task's work); `retry` comes with PassOrigin::Retry.
    virtual void upload_pending(state::AppState& state, PassOrigin origin, core::meeting::RetryConfirmation* retry);

    // Recovery, removals and splits of one folder.
    virtual void recover_after_quit(state::AppState& state, const std::filesystem::path& folder);
    virtual void recover_partial(state::AppState& state, const std::filesystem::path& folder);
    virtual void settle_tails(const std::filesystem::path& folder);
    virtual void apply_removals_in_folder(const std::filesystem::path& folder);
    virtual void restart_cut_splits(const std::filesystem::path& folder);
    virtual void retry_role_refused(const std::filesystem::path& folder);
    // The texts the split reported.
    virtual std::vector<std::string> split_recording(const std::filesystem::path& folder, std::uint64_t limit,
                                                     bool asked);
    // The name of the current network connection; none when it cannot be read.
    virtual std::optional<std::string> network_name();
    // What is left of recordings of accounts that are gone.
    virtual void wipe_gone_accounts(const std::filesystem::path& root);
    // The held dictations of accounts that are gone.
    virtual void delete_held_for_gone_accounts(const std::filesystem::path& held_folder);

protected:
    const platform::Sealer& sealer() const;

private:
    const platform::Sealer* sealer_ = nullptr;
};

// The process's operations (the forms above until replaced).
std::shared_ptr<FinishingOps> finishing_ops();
void set_finishing_ops(std::shared_ptr<FinishingOps> ops);

}  // namespace velto::app::meeting
