#include "app/session/account_gone_task.h"

#include <algorithm>
#include <set>
#include <thread>

#include "app/dictation/take_queries.h"
#include "app/meeting/saving.h"
#include "app/paste/dictated_clipboard.h"
#include "app/session/removal_queue.h"
#include "app/signin/app_ui.h"
#include "app/state/app_state.h"
#include "app/state/runtime.h"
#include "core/base/ascii.h"
#include "core/meeting/claims.h"

namespace velto::app::session {
namespace {

bool marker_is_file(const std::filesystem::path& marker) {
    std::error_code ec;
    return std::filesystem::is_regular_file(std::filesystem::status(marker, ec));
}

bool holds_id(const std::vector<std::string>& ids, std::string_view id) {
    return std::any_of(ids.begin(), ids.end(),
                       [&](const std::string& s) { return core::base::equals_ignore_ascii_case(s, id); });
}

}  // namespace

PassOutcome removal_pass(RemovalState& removal, const CleanContext& ctx, GoneAccounts& gone,
                         const std::vector<std::string>& taken, core::base::Clock& clock,
                         const std::function<void(const std::string&)>& cleared_from_queue) {
    gone.retry_writes();
    PassOutcome out;
    for (const auto& id : gone.to_remove()) {
        const bool from_queue = holds_id(taken, id);
        CleanOutcome cleaned;
        {
            std::lock_guard lk(removal.mu);
            cleaned = clean_account(removal, ctx, gone, id, from_queue, clock.steady_now());
        }
        if (from_queue) cleared_from_queue(id);
        out.meetings_changed |= cleaned.meetings_changed;
        out.mark_finished |= cleaned.mark_finished;
    }
    std::lock_guard lk(removal.mu);
    if (marker_is_file(ctx.web_profile_gate->marker())) {
        out.web_clear_pending = !removal.web_clear.empty();
    } else {
        const auto remaining = gone.to_remove();
        std::erase_if(removal.web_clear, [&](const std::string& id) { return !holds_id(remaining, id); });
    }
    return out;
}

std::chrono::seconds backoff_delay(std::uint32_t attempt) {
    using std::chrono::seconds;
    switch (attempt) {
        case 0:
        case 1: return seconds(15);
        case 2: return seconds(30);
        case 3: return seconds(60);
        case 4: return seconds(300);
        default: return seconds(600);
    }
}

std::optional<std::chrono::milliseconds> removal_cycle(RemovalCycleParts& parts, std::uint32_t& attempts) {
    const auto taken = parts.take_waiting();
    const bool handed_over = !taken.empty();
    if (handed_over && !parts.signed_in()) parts.close_pipes_and_clipboard();
    PassOutcome outcome;
    try {
        outcome = parts.pass(taken);
    } catch (...) {
        outcome = {};  // a pass that ended abnormally changed nothing the interface needs to hear of
    }
    if (outcome.meetings_changed || outcome.mark_finished) parts.tell_changed();
    if (outcome.web_clear_pending && parts.web_clear_marker()) parts.close_windows_at_sign_out();
    const bool left = (outcome.web_clear_pending && parts.web_clear_marker()) || parts.marks_left();

    std::optional<std::chrono::milliseconds> limit;
    if (!left) {
        attempts = 0;
    } else if (handed_over) {
        attempts = 0;
        limit = kAfterHandOver;
    } else {
        ++attempts;
        limit = backoff_delay(attempts);
    }
    parts.wait(limit);
    return limit;
}

CleanContext clean_context(state::AppState& state) {
    CleanContext ctx;
    ctx.data_folder = state.data_folder;
    ctx.recordings_folder = state.meetings_pending_folder;
    ctx.settings_path = state.settings->path.empty() ? state.settings_path : state.settings->path;
    ctx.read_store = state.read_store.get();
    ctx.web_profile_gate = state.web_profile_gate.get();
    ctx.with_history = [history = state.history](const std::function<void(core::history::History&)>& fn) {
        history->with([&](core::history::History& h) { fn(h); });
    };
    ctx.settings = state.settings.get();
    ctx.queue = removal_queue().get();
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

std::shared_ptr<StoredWake> removal_wake() {
    static const auto wake = std::make_shared<StoredWake>();
    return wake;
}

std::shared_ptr<RemovalQueue> removal_queue() {
    static const auto queue = std::make_shared<RemovalQueue>(removal_wake());
    return queue;
}

void start_account_gone(platform::App& app, std::shared_ptr<state::AppState> state) {
    if (!state || !state->gone) return;
    // The loop lives as long as the process; it reaches the shell only while the shell lives.
    std::thread([ui = signin::make_app_ui(app), state = std::move(state)] {
        auto removal = std::make_shared<RemovalState>();
        auto& gone = *state->gone;
        auto queue_owner = removal_queue();
        auto& queue = *queue_owner;
        // The accounts handed over in this run: a mark of theirs that could not be written yet
        // counts as something left.
        std::set<std::string> handed;
        RemovalCycleParts parts;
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
                    return removal_pass(*removal, ctx, gone, taken, core::base::system_clock(),
                                        [&](const std::string& id) { ui->clear_at_sign_out(id); });
                })
                .get();
        };
        parts.tell_changed = [&] {
            ui->emit_to_home("pending-changed");
            ui->refresh_tray();
        };
        parts.web_clear_marker = [&] { return marker_is_file(state->web_profile_gate->marker()); };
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
        for (;;) removal_cycle(parts, attempts);
    }).detach();
}

}  // namespace velto::app::session
