#include "app/signin/account_preferences.h"

#include <mutex>

#include "app/commands/history_commands.h"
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

void account_preferences_refresh(platform::App& app, AppState& state) {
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
    if (changes.language) commands::emit_to_all(app, "language-changed");
    if (changes.any) commands::emit_to_all(app, "account-preferences-changed");
}

}  // namespace velto::app::signin
