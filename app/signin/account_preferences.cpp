#include "app/signin/account_preferences.h"

#include <atomic>
#include <mutex>

#include "app/state/runtime.h"
#include "app/windows/emit_to_all.h"
#include "core/base/log.h"

namespace velto::app::signin {
namespace {

struct Known {
    std::mutex mu;
    std::optional<std::string> person;
    core::service::AccountPreferences prefs;
};

Known& known() {
    static Known k;
    return k;
}

// Steady-clock time of the last refresh started on focus, in ms; 0: none yet.
std::atomic<std::int64_t> g_last_focus_refresh_ms{0};

}  // namespace

PreferenceChanges note_preferences(const std::string& person, const core::service::AccountPreferences& prefs) {
    auto& k = known();
    std::lock_guard lk(k.mu);
    const bool fresh = k.person != person;
    PreferenceChanges changes;
    changes.language = fresh || k.prefs.appLanguage != prefs.appLanguage;
    changes.any = changes.language || k.prefs.timeZone != prefs.timeZone || k.prefs.weekStart != prefs.weekStart;
    k.person = person;
    k.prefs = prefs;
    return changes;
}

void account_preferences_refresh(platform::App& app, state::AppState& state) {
    const auto user = state.session ? state.session->signed_in_user() : std::nullopt;
    if (!user || !state.api) return;
    const auto token = state.session->token_for_user(user->id);
    if (!token) return;
    const auto prefs = state.api->preferences(*token);
    if (!prefs) {
        core::base::log_debug("velto_windows_lib::ui", "account preferences: not read: {}", prefs.error().display());
        return;
    }
    // The person may have changed during the request: the answer is theirs no longer.
    if (state.session->token_for_user(user->id) != token) return;
    const auto changes = note_preferences(user->id, *prefs);
    if (changes.language) windows::emit_to_all(app, "language-changed");
    if (changes.any) windows::emit_to_all(app, "account-preferences-changed");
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
    state::command_runtime().spawn_blocking([&app, state] { account_preferences_refresh(app, *state); });
    return true;
}

}  // namespace velto::app::signin
