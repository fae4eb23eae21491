#include "app/signin/account_preferences.h"

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "app/calendar/time_prefs.h"
#include "app/signin/app_ui.h"
#include "app/state/runtime.h"
#include "app/ui/indicator.h"
#include "app/ui/ui_language.h"
#include "core/base/log.h"
#include "core/base/stop.h"
#include "core/settings/settings_file.h"
#include "platform/process.h"

namespace velto::app::signin {
namespace {

constexpr std::string_view kTarget = "velto_windows_lib::ui";

// Steady-clock time of the last refresh started on focus, in ms; 0: none yet.
std::atomic<std::int64_t> g_last_focus_refresh_ms{0};

std::optional<std::string> signed_in_id(const state::AppState& state) {
    const auto user = state.session ? state.session->signed_in_user() : std::nullopt;
    if (!user) return std::nullopt;
    return user->id;
}

}  // namespace

void apply_account_preferences(state::AppState& state, SignInUi& ui) {
    if (!state.session || !state.api) return;
    const auto person = signed_in_id(state);
    if (!person) return;
    const auto token = state.session->token_for_user(*person);
    if (!token) return;
    auto prefs = state.api->preferences(*token);
    if (!prefs) {
        core::base::log_debug(kTarget, "account preferences not read: {}", prefs.error().display());
        return;
    }
    // Time preferences only while the person of the request is still the signed-in one.
    if (signed_in_id(state) == person && calendar::set_time_prefs(*person, prefs->timeZone, prefs->weekStart)) {
        core::base::log_info(kTarget, "time zone or week start: from the account");
        ui.rebuild_menu();
        ui.emit_to_home("account-preferences-changed");
    }
    const auto text_before = ui::text_language(state);
    const auto ui_before = ui::ui_language(state);
    {
        std::lock_guard lk(state.settings->lock);
        auto& settings = state.settings->record;
        if (ui::remember_account_language(settings, signed_in_id(state), *person, std::move(prefs->appLanguage)))
            if (auto saved = core::settings::save(settings, state.settings_path); !saved)
                core::base::log_warn(kTarget, "app language not kept: {}", saved.error().text());
    }
    const auto text_after = ui::text_language(state);
    if (ui::ui_language(state) != ui_before) ui.rebuild_menu();
    if (text_after != text_before) {
        core::base::log_info(kTarget, "app language: {}, from the account", text_after);
        ui.emit_to_home("language-changed");
    }
}

void preferences_refresh_loop(core::base::Clock& clock, core::base::StopToken stop,
                              const std::function<void()>& refresh) {
    const auto start = clock.steady_now();
    while (!stop.stop_requested()) {
        refresh();
        const auto now = clock.steady_now();
        const auto ticks = (now - start) / kPreferencesRefreshPeriod + 1;
        const auto next = start + ticks * kPreferencesRefreshPeriod;
        if (!clock.sleep_for(std::chrono::ceil<std::chrono::milliseconds>(next - now), stop)) return;
    }
}

void start_preferences_refresh(platform::App& app, std::shared_ptr<state::AppState> state) {
    // The loop lives as long as the process; it reaches the shell only while the shell lives.
    std::thread([ui = make_app_ui(app), state = std::move(state)] {
        platform::set_thread_name("velto-prefs");
        preferences_refresh_loop(core::base::system_clock(), {}, [&] { apply_account_preferences(*state, *ui); });
    }).detach();
}

bool refresh_account_preferences(platform::App& app, core::base::Clock& clock) {
    using namespace std::chrono;
    // Offset by one so that a clock reading 0 still counts as a start.
    const auto now = duration_cast<milliseconds>(clock.steady_now().time_since_epoch()).count() + 1;
    auto last = g_last_focus_refresh_ms.load();
    do {
        // A clock behind the last start (another clock source) does not hold the refresh back.
        if (last != 0 && now >= last && now - last < duration_cast<milliseconds>(kPreferencesRefreshGap).count())
            return false;
    } while (!g_last_focus_refresh_ms.compare_exchange_weak(last, now));
    auto state = app.state().try_get<state::AppState>();
    if (!state) return true;
    state::command_runtime().spawn_blocking([ui = make_app_ui(app), state] { apply_account_preferences(*state, *ui); });
    return true;
}

void refresh_account_preferences_now(platform::App& app, core::base::Clock& clock) {
    using namespace std::chrono;
    g_last_focus_refresh_ms.store(duration_cast<milliseconds>(clock.steady_now().time_since_epoch()).count() + 1);
    auto state = app.state().try_get<state::AppState>();
    if (!state) return;
    state::command_runtime().spawn_blocking([ui = make_app_ui(app), state] { apply_account_preferences(*state, *ui); });
}

}  // namespace velto::app::signin
