#include "app/setup/account_gone_setup.h"

#include <algorithm>
#include <set>
#include <thread>

#include "app/dictation/take_queries.h"
#include "app/meeting/saving.h"
#include "app/paste/dictated_clipboard.h"
#include "app/session/account_gone_task.h"
#include "app/session/removal_queue.h"
#include "app/signin/app_ui.h"
#include "app/state/runtime.h"
#include "app/totals/totals.h"
#include "core/meeting/claims.h"
#include "platform/process.h"

namespace velto::app::setup {
namespace {

bool gone_marker_is_file(const std::filesystem::path& marker) {
    std::error_code ec;
    return std::filesystem::is_regular_file(std::filesystem::status(marker, ec));
}

}  // namespace

session::CleanContext clean_context(state::AppState& state) {
    session::CleanContext ctx;
    ctx.data_folder = state.data_folder;
    ctx.recordings_folder = state.meetings_pending_folder;
    ctx.settings_path = state.settings->path.empty() ? state.settings_path : state.settings->path;
    ctx.read_store = state.read_store.get();
    ctx.web_profile_gate = state.web_profile_gate.get();
    ctx.with_history = [history = state.history](const std::function<void(core::history::History&)>& fn) {
        history->with([&](core::history::History& h) { fn(h); });
    };
    ctx.settings = state.settings.get();
    ctx.totals_folder = totals::totals_folder(state.data_folder);
    ctx.remove_totals = [folder = state.data_folder](std::string_view id) {
        totals::loaded_totals().remove(folder, id);
    };
    ctx.queue = session::removal_queue().get();
    ctx.signed_in = [session = state.session]() -> std::optional<std::string> {
        auto user = session->signed_in_user();
        if (!user) return std::nullopt;
        return user->id;
    };
    ctx.meeting_running = [&state] { return state.meeting.copy() != nullptr; };
    ctx.forget_kept_take = [&state](std::string_view id) { dictation::forget_kept_take_of(state, id); };
    ctx.held_recordings = [&state](std::string_view owner) {
        return state.saving.with([owner](std::vector<state::SavingMeeting>& list) {
            std::vector<std::string> ids;
            for (const auto& m : list)
                if (m.record.owner_sub == std::optional<std::string>(std::string(owner)))
                    ids.push_back(m.record.client_recording_id);
            return ids;
        });
    };
    ctx.drop_held_recording = [&state](std::string_view recording) {
        // A recording whose save holds its claim is left for a later pass.
        auto claim = core::meeting::claim_recording(recording);
        if (!claim) return false;
        return meeting::drop_saving(state, recording);
    };
    return ctx;
}

void start_account_gone(platform::App& app, std::shared_ptr<state::AppState> state) {
    if (!state || !state->gone) return;
    // The loop lives as long as the process; it reaches the shell only while the shell lives.
    std::thread([ui = signin::make_app_ui(app), state = std::move(state)] {
        platform::set_thread_name("velto-account");
        auto removal = std::make_shared<session::RemovalState>();
        auto& gone = *state->gone;
        auto queue_owner = session::removal_queue();
        auto& queue = *queue_owner;
        // The accounts handed over in this run: a mark of theirs that could not be written yet
        // counts as something left.
        std::set<std::string> handed;
        session::RemovalCycleParts parts;
        parts.take_waiting = [&] {
            auto taken = queue.take_waiting();
            handed.insert(taken.begin(), taken.end());
            return taken;
        };
        parts.signed_in = [&] { return state->session->is_signed_in(); };
        parts.close_pipes_and_clipboard = [&] {
            if (state->bridge) state->bridge->close_all();
            (void)paste::clear_dictated_clipboard(platform::system_desktop(), paste::dictated_clipboard_mark());
        };
        parts.pass = [&](const std::vector<std::string>& taken) {
            return state::command_runtime()
                .spawn_blocking([&] {
                    const auto ctx = clean_context(*state);
                    return session::removal_pass(*removal, ctx, gone, taken, core::base::system_clock(),
                                                 [&](const std::string& id) { ui->clear_at_sign_out(id); });
                })
                .get();
        };
        parts.tell_changed = [&] {
            ui->emit_to_home("pending-changed");
            ui->refresh_tray();
        };
        parts.web_clear_marker = [&] { return gone_marker_is_file(state->web_profile_gate->marker()); };
        parts.close_windows_at_sign_out = [&] { ui->close_windows_at_sign_out(); };
        parts.marks_left = [&] {
            if (!gone.to_remove().empty()) return true;
            std::erase_if(handed, [&](const std::string& id) { return !gone.is_gone(id); });
            if (!handed.empty()) return true;  // gone, yet its mark is not in force: unwritten
            const auto marks = gone.marks_on_disk();
            return std::any_of(marks.begin(), marks.end(),
                               [&](const std::string& id) { return gone.cancel_may_exist(id); });
        };
        parts.wait = [&](std::optional<std::chrono::milliseconds> limit) {
            auto& wake = queue.removal_wake();
            if (limit) {
                (void)wake.wait_for(*limit);
                return;
            }
            while (!wake.wait_for(std::chrono::hours(24))) {}
        };
        std::uint32_t attempts = 0;
        for (;;) session::removal_cycle(parts, attempts);
    }).detach();
}

}  // namespace velto::app::setup
