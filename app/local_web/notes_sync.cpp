#include "app/local_web/notes_sync.h"

#include <atomic>
#include <thread>

#include "app/local_web/sign_in_follow_up.h"
#include "app/offline/notes_sync_wake.h"
#include "app/offline/offline_watch.h"
#include "app/signin/app_ui.h"
#include "app/signin/session_change.h"
#include "app/state/app_state.h"
#include "app/state/runtime.h"
#include "app/state/shell_life.h"
#include "app/state/uptime.h"
#include "app/ui/indicator.h"
#include "core/base/log.h"
#include "core/sync/pass.h"
#include "platform/network_state.h"
#include "platform/process.h"

namespace velto::app::local_web {
namespace {

using core::sync::SyncOutcome;
constexpr std::string_view kTarget = "velto_windows_lib::local_web";

std::uint64_t wall_ms(const core::base::Clock& clock) {
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(clock.system_now().time_since_epoch());
    return since.count() > 0 ? static_cast<std::uint64_t>(since.count()) : 0;
}

}  // namespace

std::chrono::milliseconds notes_sync_round(NotesSyncParts& parts, core::base::Clock& clock) {
    const auto person = parts.signed_in();
    const auto token = person ? parts.token_for(*person) : std::nullopt;
    if (!token) return kShortSyncWait;
    if (parts.store_owner() != person) {
        parts.reopen_store();
        if (parts.store_owner() != person) {
            core::base::log_info(kTarget, "notes sync: the offline copy is not open, nothing read");
            return kShortSyncWait;
        }
    }
    if (parts.metered()) {
        core::base::log_info(kTarget, "notes sync: metered connection, only opened notes are kept");
        return kLongSyncWait;
    }
    core::sync::SyncConfig config;
    config.language = parts.language();
    config.now_ms = wall_ms(clock);
    const auto may_go_on = core::sync::may_continue(*person, parts.signed_in, parts.metered, clock);
    const auto outcome = parts.run_pass(*token, may_go_on, config);
    core::base::log_info(kTarget, "notes sync: {}", outcome.debug_text());
    switch (outcome.kind) {
        case SyncOutcome::Kind::Done: parts.report_online(); return kLongSyncWait;
        case SyncOutcome::Kind::Offline: parts.report_offline("sync_offline"); return kShortSyncWait;
        case SyncOutcome::Kind::RateLimited: parts.report_offline("HTTP 429"); return kLongSyncWait;
        case SyncOutcome::Kind::SessionOver: parts.sign_out_check(*token); return kShortSyncWait;
        case SyncOutcome::Kind::Stopped: return kShortSyncWait;
    }
    return kShortSyncWait;
}

void run_notes_sync(NotesSyncParts& parts, core::base::Clock& clock, const std::function<bool()>& keep_going) {
    (void)clock.sleep_for(kFirstSyncAfter);
    while (keep_going()) {
        const auto wait = notes_sync_round(parts, clock);
        offline::notes_sync_last_wait_ms().store(parts.uptime_ms());
        parts.wait(wait);
    }
}

NotesSyncParts notes_sync_parts(platform::App& app, std::shared_ptr<state::AppState> state) {
    auto ui = signin::make_app_ui(app);
    NotesSyncParts parts;
    parts.signed_in = [state]() -> std::optional<std::string> {
        const auto user = state->session->signed_in_user();
        return user ? std::optional<std::string>(user->id) : std::nullopt;
    };
    parts.token_for = [state](const std::string& person) { return state->session->token_for_user(person); };
    parts.store_owner = [state] { return state->read_store ? state->read_store->owner() : std::nullopt; };
    parts.reopen_store = [state, ui] { signin::reopen_read_store(*state, *ui); };
    parts.metered = [] {
        try {
            return state::command_runtime()
                .spawn_blocking([] { return platform::network_state::connection_is_metered(); })
                .get();
        } catch (...) {
            return false;
        }
    };
    parts.run_pass = [state](const std::string& token, const core::sync::MayContinue& may_go_on,
                             const core::sync::SyncConfig& config) {
        if (!state->bridge) return SyncOutcome::of(SyncOutcome::Kind::Stopped);
        return core::sync::run_pass(token, may_go_on, *state->bridge, state::command_runtime(), config);
    };
    parts.language = [state] { return ui::text_language(*state); };
    parts.report_online = [] { offline::report_online(); };
    parts.report_offline = [](std::string_view detail) { offline::report_offline(detail); };
    // The same check as the bridge's after a refused call: the session, and the sign-out it finds.
    parts.sign_out_check = [live = state::LiveApp::of(app)](const std::string&) { spawn_sign_out_check(*live); };
    parts.wait = [](std::chrono::milliseconds limit) { (void)offline::notes_sync_wake().wait_for(limit); };
    parts.uptime_ms = [] { return state::uptime_ms(); };
    return parts;
}

void start_notes_sync(platform::App& app) {
    static std::atomic<bool> started{false};
    auto state = app.state().try_get<state::AppState>();
    if (!state || started.exchange(true)) return;
    // The task lives as long as the process.
    std::thread([parts = notes_sync_parts(app, std::move(state))]() mutable {
        platform::set_thread_name("velto-notes");
        run_notes_sync(parts, core::base::system_clock(), [] { return true; });
    }).detach();
}

}  // namespace velto::app::local_web
