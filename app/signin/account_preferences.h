#pragma once
// The account's preferences as the interface shows them (language, time zone, week start): read
// from the service for the signed-in person, and the windows told when they changed since the last
// read ("language-changed" when the language did, "account-preferences-changed" when any did).
//
// The last answer is kept process-wide behind its own lock, held only to compare and replace it,
// never across the request (30 s at most): run the refresh as a task on the blocking pool. The time
// of the last refresh started on focus is one atomic value.
#include <chrono>
#include <optional>
#include <string>

#include "app/state/app_state.h"
#include "core/base/runtime.h"
#include "core/service/helpers.h"
#include "platform/app_shell.h"

namespace velto::app::signin {

// What a refresh found changed.
struct PreferenceChanges {
    bool language = false;
    bool any = false;
    bool operator==(const PreferenceChanges&) const = default;
};

// Keeps the answer for the person; gives what changed since the last one kept (for another person,
// or none kept yet, everything counts as changed).
PreferenceChanges note_preferences(const std::string& person, const core::service::AccountPreferences& prefs);

// One refresh for the signed-in person; a failure goes to the debug log only.
void account_preferences_refresh(platform::App& app, state::AppState& state);

inline constexpr std::chrono::seconds kPreferencesRefreshGap{10};
// When a window gains the focus: starts the refresh as a task, at most once every 10 s. True when
// it started one.
bool refresh_account_preferences(platform::App& app, core::base::Clock& clock = core::base::system_clock());

}  // namespace velto::app::signin
