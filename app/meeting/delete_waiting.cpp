#include "app/meeting/delete_waiting.h"

#include <algorithm>

#include "app/meeting/control.h"
#include "app/meeting/start.h"
#include "core/base/log.h"
#include "core/meeting/claims.h"
#include "core/meeting/file_moves.h"
#include "core/meeting/lists.h"
#include "core/meeting/pending_meeting.h"
#include "core/meeting/recovery.h"
#include "core/meeting/removals.h"
#include "core/service/client.h"
#include "core/store/file_ops.h"

namespace velto::app::meeting {
namespace fs = std::filesystem;
namespace cm = core::meeting;
namespace {

std::optional<std::string> leftover_base(std::string_view name) {
    if (name.ends_with(cm::kTailFile)) return std::string(name.substr(0, name.size() - cm::kTailFile.size()));
    static constexpr std::string_view kSplitDone = ".split-done";
    if (name.ends_with(kSplitDone)) return std::string(name.substr(0, name.size() - kSplitDone.size()));
    if (auto pending = cm::tail_pending_base(name)) return std::move(pending->first);
    return std::nullopt;
}

}  // namespace

std::vector<std::string> leftovers(const fs::path& folder) {
    auto& ops = core::store::real_file_ops();
    std::vector<std::string> out;
    auto entries = ops.list(folder, core::store::FollowLinks::Yes);
    if (!entries) return out;
    for (const auto& entry : *entries) {
        std::string name;
        try {
            name = entry.filename().string();
        } catch (...) {
            continue;
        }
        auto base = leftover_base(name);
        if (!base || !cm::is_plain_id(*base)) continue;
        const bool beside = std::ranges::any_of(
            std::initializer_list<std::string_view>{cm::kFinishedAudio, cm::kPartialAudio, cm::kSavingFile,
                                                    cm::kRecordFile},
            [&](std::string_view suffix) {
                return ops.status(folder / (*base + std::string(suffix)), core::store::FollowLinks::No).has_value();
            });
        if (!beside) out.push_back(std::move(*base));
    }
    return out;
}

void delete_waiting(state::AppState& state, MeetingUi& ui, const OpenIfWaiting& open_if_waiting) {
    const auto user = state.session ? state.session->signed_in_user() : std::nullopt;
    if (!user) return;
    const std::string& person = user->id;
    const auto mine = [&](const cm::PendingMeeting& r) { return r.owner_sub && *r.owner_sub == person; };
    const fs::path own = owner_folder(state.meetings_pending_folder, person);
    const fs::path folders[] = {own, own / cm::kFailedFolder, own / cm::kTooShortFolder, own / cm::kTranscribedFolder};

    // The take-a-note entries of every recording that goes.
    std::vector<std::string> settled;
    for (const auto& m : state.saving.copy())
        if (mine(m.record)) settled.push_back(m.record.client_recording_id);
    for (const auto& folder : folders)
        for (const auto& r : cm::saved_recordings(folder))
            if (mine(r)) settled.push_back(r.client_recording_id);
    if (open_if_waiting)
        for (const auto& id : settled) open_if_waiting(id);

    // The meetings held in memory.
    std::vector<std::string> dropped;
    state.saving.with([&](std::vector<state::SavingMeeting>& list) {
        std::erase_if(list, [&](const state::SavingMeeting& m) {
            if (!mine(m.record)) return false;
            dropped.push_back(m.record.client_recording_id);
            return true;
        });
    });
    std::size_t under_way = 0;
    const auto claimed = cm::claimed_recordings();
    for (const auto& id : dropped) {
        cm::forget_set_aside(id);
        if (state.api) state.api->forget_resume_point(id);
        if (std::ranges::find(claimed, id) != claimed.end()) {
            cm::mark_deleted_while_uploading(id);
            ++under_way;
        }
    }

    // The recordings on disk.
    for (const auto& folder : folders) {
        for (const auto& r : cm::saved_recordings(folder)) {
            if (!mine(r)) continue;
            const auto& id = r.client_recording_id;
            auto claim = cm::claim_recording(id);
            if (!claim) {
                cm::mark_deleted_while_uploading(id);
                core::base::log_info(
                    kTarget, "meeting {}: deleted by its owner while a try had it; deleted when that try ends", id);
                ++under_way;
                continue;
            }
            cm::remove_recording(folder, id);
            cm::remove_side_files(folder, id);
            claim.reset();
            if (state.api) state.api->forget_resume_point(id);
            core::base::log_info(kTarget, "meeting {} deleted by its owner", id);
        }
    }

    // What earlier work left.
    for (const auto& folder : {own, own / cm::kFailedFolder}) {
        auto names = leftovers(folder);
        std::ranges::sort(names);
        names.erase(std::unique(names.begin(), names.end()), names.end());
        for (const auto& name : names) {
            if (!cm::claim_recording(name)) continue;
            cm::remove_side_files(folder, name);
            core::base::log_info(kTarget, "meeting {}: what it left is deleted by its owner", name);
        }
    }

    if (under_way > 0) ui.notify_key("meeting.deleteWhileUploading");
    ui.emit("pending-changed");
    ui.refresh_tray();
}

}  // namespace velto::app::meeting
