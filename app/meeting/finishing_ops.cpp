/*
 * Supplies the default finishing operations and the one process-wide object through which callers
 * reach them. Most work on recordings is handed on to the recovery and split functions, with the
 * sealer passed to those that take one, while a few operations only log and leave the disk alone.
 * Meetings still in memory reach their folders here, either by the flush or when their upload is
 * prepared. Callers take a shared pointer from a slot behind a mutex, so a replacement does not
 * disturb calls already running.
 */
#include "app/meeting/finishing_ops.h"

#include <mutex>

#include "app/meeting/control.h"
#include "app/meeting/recovery.h"
#include "app/meeting/saving.h"
#include "core/base/log.h"
#include "core/dictation_held/gone_accounts.h"
#include "core/meeting/recovery.h"
#include "core/meeting/split.h"
#include "core/sealed_audio/sealed_audio.h"
#include "platform/network_state.h"

namespace velto::app::meeting {
namespace {

void not_here(std::string_view what, const std::filesystem::path& folder) {
    core::base::log_info(kTarget, "meeting: {} is not in this build; {} stays as it is", what,
                         folder.filename().string());
}

std::mutex& ops_mutex() {
    static std::mutex mu;
    return mu;
}
// Callers hold ops_mutex() while they use the reference. The slot is allocated once and never
// deleted, so static destruction at exit does not take the operations away from a late caller.
std::shared_ptr<FinishingOps>& ops_slot() {
    static auto* slot = new std::shared_ptr<FinishingOps>(std::make_shared<FinishingOps>());
    return *slot;
}

}  // namespace

// The pointer is not owned: a sealer given to the constructor must outlive this object.
const platform::Sealer& FinishingOps::sealer() const { return sealer_ ? *sealer_ : platform::user_sealer(); }

bool FinishingOps::flush_saving(state::AppState& state, bool force) {
    const auto held = state.saving.copy();
    bool wrote = false;
    for (const auto& m : held) {
        const auto& id = m.record.client_recording_id;
        auto claim = core::meeting::claim_recording(id);
        // With force the write goes ahead without a claim; otherwise a recording held elsewhere is
        // left for a later flush. A claim that was obtained lasts to the end of this iteration and
        // so covers the write.
        if (!claim && !force) continue;
        const auto folder = speech::meeting::recording_folder(state.meetings_pending_folder, m.record);
        if (write_into_folder(state, folder, m.record, m.audio, sealer())) {
            core::base::log_info(kTarget, "meeting {}: written from memory into its folder", id);
            wrote = true;
        }
    }
    return wrote;
}

SaveOutcome FinishingOps::prepare_upload_audio(state::AppState& state, FinishedRecording finished) {
    SaveOutcome out{SaveOutcome::Kind::Ready, std::move(finished.record), std::move(finished.audio)};
    if (const auto* held = std::get_if<WavAudio>(&out.audio)) {
        const auto folder = speech::meeting::recording_folder(state.meetings_pending_folder, out.record);
        // held points into out.audio: it is valid while write_stopped reads it, but must not be
        // used once the result is assigned.
        out.audio = write_stopped(state, folder, out.record, *held, sealer());
        return out;
    }
    // Too long for one upload: the background pass cuts it into parts, never the stop.
    const auto& file = std::get<std::filesystem::path>(out.audio);
    const auto scan = core::sealed_audio::scan_path(file);
    // A failed scan leaves the outcome Ready, and so does audio of exactly the limit; one plain
    // byte more makes it Split. The size compared is that of the plain audio, not of the file.
    if (!scan || scan->plain_bytes <= core::meeting::kUploadLimit) return out;
    core::base::log_info(kTarget, "meeting {}: longer than one upload, going up in parts",
                         out.record.client_recording_id);
    core::meeting::ensure_record(file.parent_path(), out.record);
    out.kind = SaveOutcome::Kind::Split;
    return out;
}

bool FinishingOps::finish_recording(state::AppState&, const core::meeting::PendingMeeting& record,
                                    const std::variant<std::filesystem::path, WavAudio>&, core::meeting::RecordingClaim,
                                    PassOrigin, core::meeting::RetryConfirmation*) {
    core::base::log_info(kTarget, "meeting {}: no upload in this build; it waits on this PC",
                         record.client_recording_id);
    // True lets the pass that asked go on.
    return true;
}
void FinishingOps::upload_pending(state::AppState&, PassOrigin, core::meeting::RetryConfirmation*) {
    core::base::log_info(kTarget, "meeting: no upload pass in this build; nothing goes up");
}
void FinishingOps::recover_after_quit(state::AppState& state, const std::filesystem::path& folder) {
    core::meeting::recover_after_quit(
        folder, [&state](std::string_view id) { return is_saving(state, id); }, sealer());
}
// The meeting:: qualifier reaches the free function; the bare name would find this member instead.
// The two members below that call functions of their own name need it too.
void FinishingOps::recover_partial(state::AppState& state, const std::filesystem::path& folder) {
    meeting::recover_partial(state, folder, sealer());
}
void FinishingOps::settle_tails(const std::filesystem::path& folder) { core::meeting::settle_tails(folder); }
void FinishingOps::apply_removals_in_folder(const std::filesystem::path& folder) { not_here("removals", folder); }
void FinishingOps::restart_cut_splits(const std::filesystem::path& folder) { meeting::restart_cut_splits(folder); }
void FinishingOps::retry_role_refused(const std::filesystem::path& folder) {
    (void)meeting::retry_role_refused(folder);
}
std::vector<std::string> FinishingOps::split_recording(const std::filesystem::path& folder, std::uint64_t limit,
                                                       bool asked) {
    return core::meeting::split_recording(
        folder, limit, asked, sealer(),
        [](const std::filesystem::path& f, std::string_view id) { core::meeting::remove_recording_files(f, id); });
}
std::optional<std::string> FinishingOps::network_name() { return platform::network_state::network_name(); }
void FinishingOps::wipe_gone_accounts(const std::filesystem::path& root) {
    not_here("removing recordings of gone accounts", root);
}
void FinishingOps::delete_held_for_gone_accounts(const std::filesystem::path& held_folder) {
    (void)core::dictation_held::sweep_gone_accounts(held_folder);
}

std::shared_ptr<FinishingOps> finishing_ops() {
    std::lock_guard lk(ops_mutex());
    return ops_slot();
}

// Null puts the default operations back, so finishing_ops() never hands out null and callers use
// it unchecked. The old object may be destroyed here under the lock, so its destructor must not
// call finishing_ops().
void set_finishing_ops(std::shared_ptr<FinishingOps> ops) {
    std::lock_guard lk(ops_mutex());
    ops_slot() = ops ? std::move(ops) : std::make_shared<FinishingOps>();
}

}  // namespace velto::app::meeting
