#include "app/signin/sign_out.h"

#include <fmt/format.h>
#include <algorithm>
#include <future>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "app/dictation/take_queries.h"
#include "app/paste/dictated_clipboard.h"
#include "app/session/pending_revoke.h"
#include "app/signin/account_change_hook.h"
#include "app/signin/presence.h"
#include "app/signin/upkeep.h"
#include "app/totals/totals.h"
#include "app/usage/usage.h"
#include "core/base/atomic_file.h"
#include "core/base/log.h"
#include "core/recorder/session.h"
#include "core/settings/accounts.h"
#include "core/settings/settings_file.h"
#include "core/store/file_ops.h"
#include "core/store/sign_out_markers.h"

namespace velto::app::signin {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kTarget = "velto_windows_lib";

std::atomic<std::uint64_t> g_under_way{0};

// Counts a sign-out as under way for as long as it lives, also when the procedure is left early.
struct UnderWay {
    UnderWay() { ++g_under_way; }
    ~UnderWay() { --g_under_way; }
    UnderWay(const UnderWay&) = delete;
    UnderWay& operator=(const UnderWay&) = delete;
};

// Marks the person as not signed in for the other parts while the procedure runs.
struct Running {
    explicit Running(std::atomic<bool>& flag) : flag_(flag) { flag_ = true; }
    ~Running() { flag_ = false; }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;
    std::atomic<bool>& flag_;
};

std::string joined(const std::vector<std::string>& ids) {
    std::string text;
    for (const auto& id : ids) {
        if (!text.empty()) text += '\n';
        text += id;
    }
    return text;
}

}  // namespace

std::mutex& sign_out_lock() {
    static std::mutex lock;
    return lock;
}

std::uint64_t sign_outs_under_way() { return g_under_way.load(); }

void remember_chosen_sign_out(const fs::path& mark) {
    if (auto written = core::base::write_file_atomic(mark, ""); !written)
        core::base::log_warn(kTarget, "sign-out: the chosen sign-out could not be remembered: {}", written.error());
}

void forget_chosen_sign_out(const fs::path& mark) {
    if (const auto ec = core::store::real_file_ops().remove(mark); ec && ec != std::errc::no_such_file_or_directory)
        core::base::log_warn(kTarget, "sign-in: the chosen sign-out mark could not be removed: {}", ec.message());
}

bool chosen_sign_out(const fs::path& mark) {
    std::error_code ec;
    const auto status = fs::symlink_status(mark, ec);
    return !ec && status.type() != fs::file_type::not_found;
}

void forget_account_settings_in(core::settings::Settings& settings, const fs::path& settings_file,
                                std::string_view account_id, const fs::path& settings_marker) {
    core::settings::remove_account(settings, account_id);
    auto saved = core::settings::save(settings, settings_file);
    auto ids = core::store::pending_settings_accounts(settings_marker);
    if (saved) {
        // Only this account's removal is done: others the marker lists are still owed.
        std::erase(ids, account_id);
        if (ids.empty()) {
            core::store::clear_sign_out_settings_marker(settings_marker);
            return;
        }
    } else {
        core::base::log_warn(kTarget, "settings: {}", saved.error().message);
        if (std::find(ids.begin(), ids.end(), account_id) == ids.end()) ids.emplace_back(account_id);
    }
    // Written whole under a temporary name and renamed, so a cut-off run never leaves a torn list.
    if (auto written = core::base::write_file_atomic(settings_marker, joined(ids)); !written)
        core::base::log_error(kTarget, "sign-out settings marker: {}", written.error());
}

void forget_account_settings(state::AppState& state, std::string_view account_id) {
    if (!state.settings) return;
    std::lock_guard lk(state.settings->lock);
    forget_account_settings_in(state.settings->record, state.settings_path, account_id,
                               core::store::SignOutMarkers::in(state.data_folder).settings);
}

void sign_out(state::AppState& state, SignInUi& ui) {
    auto& session = *state.session;
    std::unique_lock lock(sign_out_lock(), std::try_to_lock);
    if (!lock.owns_lock()) {
        core::base::log_info(kTarget, "sign-out: another one is under way; this one waits for it");
        lock.lock();
        if (!session.is_signed_in()) {
            core::base::log_info(kTarget, "sign-out: another one ran first, and nobody is signed in");
            return;
        }
    }
    Running running(state.sign_out_running);
    const auto user = session.signed_in_user();
    std::optional<std::string> id;
    if (user) id = user->id;
    {
        // A held sign-in or a callback begun before this point no longer counts.
        std::lock_guard lk(session.session_lock());
        session.advance_hold_generation();
    }
    ui.clear_page_person();
    forget_person_on_this_pc(state);
    // The person's recorder link ends with the sign-out; a step that holds on is told to stop.
    if (!core::recorder::RecorderSession::flow().end())
        core::base::log_info(
            kTarget, "sign-out: a velto step was still running after 10 s: it was told to stop at its next wait");
    ui.track("signout_done");
    // The event goes under the person's own session: one pass of at most 3 s before it ends.
    usage::send_soon();

    const auto markers = core::store::SignOutMarkers::in(state.data_folder);
    core::store::write_sign_out_wipe_marker(markers, id ? std::optional<std::string_view>(*id) : std::nullopt);
    UnderWay under_way;

    std::future<void> revoke_task;
    if (auto token = session.end_locally()) {
        auto list = session.revocations();
        const auto kept = list && session::keep_now(session.client(), *list, *token) ? KeptOnList::Yes : KeptOnList::No;
        // The server is told while the local clean-up goes on; the procedure waits for it at the end.
        revoke_task = std::async(std::launch::async,
                                 [&state, kept, token = std::move(*token)] { revoke_at_sign_out(state, token, kept); });
    }
    // A meeting of the person who leaves is saved and kept for them.
    await_account_change(state, id);

    // No web window opens until the profile that holds the web sign-in is cleared.
    if (state.web_profile_gate) state.web_profile_gate->mark_clearing();
    // The person asked for their data to go: the shared store is closed and its files deleted, as a
    // sign-out cut off half-way has it finished at the next start.
    // The pages' pipes, upload addresses and the offline search's note list go with the person.
    if (state.bridge) state.bridge->close_all();
    if (state.read_store) state.read_store->wipe_all();
    if (state.history) {
        state.history->with([&](core::history::History& history) {
            history.wipe_files();
            if (id) totals::loaded_totals().remove(state.data_folder, *id);
        });
    }
    dictation::forget_kept_take(state);
    if (id && dictation::forget_failed_takes(state, *id) > 0)
        core::base::log_warn(kTarget, "sign-out: a dictation kept on this PC for another try was not deleted");
    (void)paste::clear_dictated_clipboard(platform::system_desktop(), paste::dictated_clipboard_mark());
    if (id) forget_account_settings(state, *id);
    ui.clear_at_sign_out(id);
    core::store::clear_sign_out_wipe_marker(markers);
    remember_chosen_sign_out(state.data_folder / kChosenSignOutMark);
    ui.hide_web_windows();
    ui.clear_web_profile({"velto", "velto-local", "home", "indicator"});
    ui.close_web_windows(KeepRecentWebWindow::No);
    apply_session_change(state, KeepRecentWebWindow::No, ui);
    if (revoke_task.valid()) revoke_task.wait();
}

}  // namespace velto::app::signin
