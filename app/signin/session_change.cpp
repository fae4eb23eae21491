#include "app/signin/session_change.h"

#include "app/calendar/coming_up_store.h"
#include "app/signin/account_change_hook.h"
#include "app/totals/totals.h"
#include "core/base/log.h"
#include "core/dictation_totals/totals_file.h"
#include "core/history/history.h"
#include "platform/sealer.h"

#include <atomic>

namespace velto::app::signin {

namespace {
std::atomic<const platform::Sealer*> g_history_sealer{nullptr};
}  // namespace

namespace detail {
void set_history_sealer(const platform::Sealer* sealer) { g_history_sealer = sealer; }
}  // namespace detail

bool open_read_store(state::AppState& state) {
    if (!state.read_store) return false;
    const auto user = state.session ? state.session->signed_in_user() : std::nullopt;
    if (!user) {
        state.read_store->drop_owner();
        return false;
    }
    bool wiped = false;
    auto opened = state.read_store->open_for(user->id, [&] {
        wiped = true;
        if (state.web_profile_gate) state.web_profile_gate->mark_clearing();
    });
    if (!opened) {
        core::base::log_error("velto_windows_lib", "read store: {}", opened.error());
        return wiped;
    }
    return *opened;
}

void reopen_read_store(state::AppState& state, SignInUi& ui) {
    if (!open_read_store(state)) return;
    if (state.web_profile_gate) state.web_profile_gate->mark_clearing();
    close_windows_after_owner_change(ui);
}

void close_windows_after_owner_change(SignInUi& ui) { ui.close_windows_at_sign_out(); }

SignInUi& no_ui() {
    static SignInUi ui;
    return ui;
}

void apply_session_change(state::AppState& state, KeepRecentWebWindow keep_recent_web_window, SignInUi& ui) {
    const auto user = state.session ? state.session->signed_in_user() : std::nullopt;
    std::optional<std::string> id;
    if (user) id = user->id;
    if (id) core::dictation_totals::remove_others(totals::totals_folder(state.data_folder), *id);
    if (state.history) {
        const auto* sealer = g_history_sealer.load();
        auto loaded = core::history::History::load(state.data_folder / "dictations", id, core::history::kHistoryLimit,
                                                   sealer ? *sealer : platform::user_sealer());
        state.history->with([&](core::history::History& h) { h = std::move(loaded); });
    }
    reopen_read_store(state, ui);
    const bool signed_in = state.session && state.session->is_signed_in();
    if (!signed_in) ui.close_web_windows(keep_recent_web_window);
    if (state.session) {
        if (auto ended = state.session->take_ended_person()) ui.clear_at_sign_out(ended);
    }
    if (signed_in) ui.start_signed_in_tasks();
    ui.reset_offline_for_user();
    // Another person's coming-up meetings go; the calendar task fetches the new person's, and what it
    // fetched already, when it saw the change first, stays.
    (void)calendar::hand_coming_up_to(id);
    ui.emit_to_home("session-changed");
    ui.rebuild_menu();
    ui.emit_to_home("history-changed");
    spawn_account_change(state);
    ui.person_changed();
}

}  // namespace velto::app::signin
