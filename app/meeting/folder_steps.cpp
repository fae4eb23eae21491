/*
 * Walks the root of the pending recordings and its owner folders and applies the finishing
 * operations to each. A step fetches the operations object once, so a replacement made meanwhile
 * is picked up by the next step. Clearing retry waits is the exception: it edits the record files
 * directly, under a claim on each recording.
 */
#include "app/meeting/folder_steps.h"

#include "app/meeting/control.h"
#include "app/meeting/finishing_ops.h"
#include "app/meeting/start.h"
#include "core/base/log.h"
#include "core/dictation_held/held_takes.h"
#include "core/meeting/claims.h"
#include "core/meeting/pending_meeting.h"
#include "core/meeting/recovery.h"

namespace velto::app::meeting {
namespace {

constexpr std::string_view kFailed = "failed";
constexpr std::string_view kCantOpen = "cant-open";

}  // namespace

std::vector<std::filesystem::path> list_folder(const std::filesystem::path& root) {
    return core::meeting::list_folder(root);
}

// Compares the paths as spelled, without touching the disk, so folder has to be spelled the way
// owner_folder builds it.
bool in_owner_folder(const std::filesystem::path& root, const std::optional<std::string>& person,
                     const std::filesystem::path& folder) {
    return person && owner_folder(root, *person) == folder;
}

SweepResult removals_and_network(std::filesystem::path root) {
    auto ops = finishing_ops();
    for (const auto& folder : list_folder(root)) {
        ops->apply_removals_in_folder(folder);
        ops->apply_removals_in_folder(folder / kFailed);
    }
    auto network = ops->network_name();
    return {std::move(root), std::move(network)};
}

void reset_retry_waits(const std::filesystem::path& root) {
    for (const auto& folder : list_folder(root)) {
        for (const auto& saved : core::meeting::saved_recordings(folder)) {
            if (!saved.backoff) continue;
            const auto claim = core::meeting::claim_recording(saved.client_recording_id);
            if (!claim) continue;
            // The listing was read before the claim, and another task may have changed or removed
            // the record since. Only a copy read under the claim is written back, so such a change
            // is not overwritten.
            auto fresh = core::meeting::read_record(folder, saved.client_recording_id);
            if (!fresh) continue;
            fresh->backoff.reset();
            if (auto written = core::meeting::write_record(*fresh, folder); !written)
                core::base::log_warn(kTarget, "meeting {}: could not reset its retry wait: {}",
                                     saved.client_recording_id, written.error().message());
        }
    }
}

std::vector<std::string> recovery_pass(const std::optional<std::string>& person, state::AppState& state, bool asked) {
    // Meetings in memory go to disk first, so the walk below can find them in their folders. The
    // flush is unforced and passes over recordings that another task holds.
    auto ops = finishing_ops();
    const auto& root = state.meetings_pending_folder;
    (void)ops->flush_saving(state, false);
    std::vector<std::string> reported;
    for (const auto& folder : list_folder(root)) {
        ops->recover_after_quit(state, folder);
        ops->recover_after_quit(state, folder / kFailed);
        ops->recover_partial(state, folder);
        ops->settle_tails(folder);
        ops->settle_tails(folder / kFailed);
        ops->settle_tails(folder / kCantOpen);
        ops->apply_removals_in_folder(folder);
        ops->apply_removals_in_folder(folder / kFailed);
        ops->restart_cut_splits(folder);
        // Runs only at a person's asking and only in that person's own folder; recordings of other
        // accounts or without an owner are not retried.
        if (asked && in_owner_folder(root, person, folder)) ops->retry_role_refused(folder);
        for (auto& text : ops->split_recording(folder, kSplitLimit, asked)) reported.push_back(std::move(text));
    }
    return reported;
}

void wipe_gone_data(state::AppState& state) {
    auto ops = finishing_ops();
    ops->wipe_gone_accounts(state.meetings_pending_folder);
    ops->delete_held_for_gone_accounts(core::dictation_held::held_folder(state.data_folder));
}

}  // namespace velto::app::meeting
