#include "app/session/account_removal.h"

#include "core/base/ascii.h"
#include "core/base/log.h"
#include "core/dictation_held/gone_accounts.h"
#include "core/dictation_totals/totals_file.h"
#include "core/history/history_folder.h"
#include "core/meeting/pending_meeting.h"
#include "core/settings/accounts.h"
#include "core/settings/settings_file.h"
#include "core/store/file_ops.h"
#include "core/store/notes_watch.h"
#include "core/store/velto_names.h"

namespace velto::app::session {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kTarget = "velto_windows_lib::account_gone";
constexpr std::string_view kMeetingTarget = "velto_windows_lib::meeting";

bool is_file(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(fs::status(path, ec));
}

// The read store's copies of the account are gone (or are another person's).
bool read_store_step(RemovalState& removal, const CleanContext& ctx, std::string_view id, bool came_from_queue,
                     bool clear_asked_before, bool someone_signed_in) {
    auto& store = *ctx.read_store;
    using M = core::store::OwnerMatch;
    const M match = store.owner_match(id);
    if (someone_signed_in) return match == M::Other || match == M::NoStore;
    if (clear_asked_before) return store.wipe(id);
    if (match == M::Same || ((match == M::NoStore || match == M::Undecided) && came_from_queue)) {
        ctx.web_profile_gate->mark_clearing();
        if (!is_file(ctx.web_profile_gate->marker())) return false;
        removal.web_clear.insert(std::string(id));
        return store.wipe(id);
    }
    return store.wipe(id);
}

bool history_step(const CleanContext& ctx, std::string_view id) {
    bool done = false;
    ctx.with_history([&](core::history::History& history) {
        if (history.owner() == std::optional<std::string>(std::string(id))) history.wipe_files();
        const auto dictations = ctx.data_folder / "dictations";
        core::history::remove_for(dictations, id);
        if (ctx.remove_totals) ctx.remove_totals(id);
        if (core::history::has_files_for(dictations, id)) return;
        done = !core::dictation_totals::files_left(core::dictation_totals::file_for(ctx.totals_folder, id));
    });
    return done;
}

bool settings_step(const CleanContext& ctx, std::string_view id) {
    namespace st = core::settings;
    using Kind = st::FileRead::Kind;
    auto& shared = *ctx.settings;
    std::lock_guard lk(shared.lock);
    bool change = st::mentions_account(shared.record, id);
    if (!change) {
        const auto file = st::read_file(ctx.settings_path);
        switch (file.kind) {
            case Kind::Found: change = st::mentions_account(file.settings, id); break;
            case Kind::Missing: break;
            case Kind::NoSettings:
            case Kind::Unreadable: change = true; break;
        }
        if (!change) return true;
    }
    st::forget_account(shared.record, id);
    if (auto saved = st::save(shared.record, ctx.settings_path); !saved) {
        core::base::log_warn(kTarget, "settings: {}", saved.error().text());
        return false;
    }
    if (st::mentions_account(shared.record, id)) return false;
    const auto fresh = st::read_file(ctx.settings_path);
    return fresh.kind == Kind::Missing || (fresh.kind == Kind::Found && !st::mentions_account(fresh.settings, id));
}

bool notes_step(const CleanContext& ctx, std::string_view id) {
    ctx.forget_kept_take(id);
    const auto watch = core::store::NotesWatch::in(ctx.data_folder);
    watch.remove_for_owner(id);
    return !watch.mentions(id);
}

struct MeetingsStep {
    bool done = false;
    bool changed = false;
};

// Moves the owner's recordings folder into the gone folder and deletes what lies there. Links
// inside are removed, never entered.
MeetingsStep meetings_step(const CleanContext& ctx, std::string_view id) {
    MeetingsStep out;
    std::size_t dropped = 0;
    for (const auto& recording : ctx.held_recordings(id))
        if (ctx.drop_held_recording(recording)) ++dropped;

    auto& ops = core::store::real_file_ops();
    const fs::path owner = ctx.recordings_folder / core::meeting::owner_folder_name(id);
    const fs::path gone = gone_recordings_folder(ctx.recordings_folder);
    bool moved = false;
    std::error_code ec;
    const auto owner_status = fs::symlink_status(owner, ec);
    // A linked folder of the person's recordings is where the person placed it: velto's files in it
    // go through the link before the link itself goes the way of the folder.
    if (!ec && fs::is_symlink(owner_status))
        (void)core::store::remove_listed_in(
            ops, owner, core::store::NamePlace::Data,
            std::string(core::meeting::kMeetingsFolder) + "/" + owner.filename().string(), kMeetingTarget,
            "recordings of an account that is gone");
    if (!ec && (fs::is_directory(owner_status) || fs::is_symlink(owner_status))) {
        const auto failed = [&](const std::string& error) {
            core::base::log_warn(kMeetingTarget, "recordings of an account that is gone could not be deleted yet: {}",
                                 error);
        };
        std::error_code gone_ec;
        if (fs::is_regular_file(fs::symlink_status(gone, gone_ec))) (void)ops.remove(gone);
        const fs::path target = gone / owner.filename();
        std::error_code target_ec;
        if (fs::is_regular_file(fs::symlink_status(target, target_ec)))
            (void)ops.remove(target);
        else
            (void)ops.remove_tree(target);
        if (auto made = ops.create_directories(gone))
            failed(made.message());
        else if (auto renamed = ops.rename(owner, target))
            failed(renamed.message());
        else
            moved = true;
    }
    if (!surely_absent(gone)) (void)ops.remove_tree(gone);

    if (dropped > 0 || moved) {
        core::base::log_warn(kMeetingTarget,
                             "recordings of an account the API says is gone were deleted from this PC ({} only in "
                             "memory)",
                             dropped);
        out.changed = true;
    }
    out.done = ctx.held_recordings(id).empty() && surely_absent(owner) && surely_absent(gone);
    return out;
}

// Everything of the account is gone: while its mark is in force the mark file goes, which ends it
// (a mark is in force only while its file holds it). Caller holds the removal lock.
bool finish_mark(GoneAccounts& gone, std::string_view id) {
    if (!gone.mark_in_force(id)) return false;
    const std::error_code ec = core::store::real_file_ops().remove(*gone.mark_path(id));
    return !ec || ec == std::errc::no_such_file_or_directory;
}

}  // namespace

fs::path gone_recordings_folder(const fs::path& recordings_folder) { return recordings_folder / "accounts-gone"; }

CleanOutcome clean_account(RemovalState& removal, const CleanContext& ctx, GoneAccounts& gone, std::string_view id,
                           bool came_from_queue, core::base::Clock::steady_time now) {
    const std::string key(id);
    CleanOutcome outcome;
    bool stopped = false;
    std::optional<std::string> signed_in;
    // Runs one step under the removal lock, behind the guard; false when the call stops.
    const auto step = [&](auto&& body) {
        if (stopped) return false;
        std::lock_guard lk(gone.removal_lock());
        signed_in = ctx.signed_in();
        if (!gone.mark_in_force(id) || (signed_in && core::base::equals_ignore_ascii_case(*signed_in, id))) {
            stopped = true;
            return false;
        }
        body();
        return true;
    };

    const bool clear_asked_before = removal.web_clear.contains(key);
    bool store_done = false, history_done = false, settings_done = false, notes_done = false, held_done = false;
    MeetingsStep meetings;
    step([&] {
        store_done = read_store_step(removal, ctx, id, came_from_queue, clear_asked_before, signed_in.has_value());
    });
    step([&] { history_done = history_step(ctx, id); });
    step([&] { settings_done = settings_step(ctx, id); });
    step([&] { notes_done = notes_step(ctx, id); });
    step(
        [&] { held_done = core::dictation_held::set_aside_for_gone_account(ctx.data_folder / "dictations-held", id); });
    step([&] {
        if (ctx.meeting_running()) return;
        meetings = meetings_step(ctx, id);
        outcome.meetings_changed = meetings.changed;
    });

    const bool all_gone =
        !stopped && store_done && history_done && settings_done && notes_done && held_done && meetings.done;
    if (!all_gone || is_file(ctx.web_profile_gate->marker())) {
        removal.done_since.erase(key);
        return outcome;
    }
    const auto [since, fresh] = removal.done_since.try_emplace(key, now);
    if (now - since->second < kRemovalSettles) return outcome;

    {
        std::lock_guard lk(gone.removal_lock());
        outcome.mark_finished = finish_mark(gone, id);
    }
    if (outcome.mark_finished && ctx.queue) ctx.queue->finish_latest(id);
    removal.done_since.erase(key);
    removal.web_clear.erase(key);
    return outcome;
}

}  // namespace velto::app::session
