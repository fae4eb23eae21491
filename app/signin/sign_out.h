#pragma once
// Signing the person out of this PC: the session ends here and at the server, the person's
// history, totals and settings entries are wiped, and marker files in the data folder let the next
// start finish a sign-out that was cut off half-way. Every step logs its own failure and the
// procedure goes on; nothing stops it half-way.
//
// Locks: the process-wide sign-out lock for the whole run (a sign-in callback waits for it before
// its exchange); the session lock, the history lock and the settings lock each only for their own
// step. The server is told in parallel with the local clean-up and waited for at the end.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string_view>

#include "app/signin/session_change.h"
#include "app/state/app_state.h"
#include "core/settings/settings.h"

namespace velto::app::signin {

inline constexpr std::string_view kChosenSignOutMark = "signed-out-by-choice";

// Held by a sign-out for its whole run.
std::mutex& sign_out_lock();
// How many sign-outs are under way (between the end of the session and the end of the procedure).
std::uint64_t sign_outs_under_way();

// The empty mark of a sign-out the person chose: while it exists no sign-in starts on its own.
void remember_chosen_sign_out(const std::filesystem::path& mark);
// Deletes the mark; "not found" is no failure. Other failures are logged.
void forget_chosen_sign_out(const std::filesystem::path& mark);
bool chosen_sign_out(const std::filesystem::path& mark);

// Removes the account from the settings (the caller holds their lock) and saves them. When the save
// fails the account id is listed in the settings marker (once), so the next start removes it.
void forget_account_settings_in(core::settings::Settings& settings, const std::filesystem::path& settings_file,
                                std::string_view account_id, const std::filesystem::path& settings_marker);

// The same under the settings lock of the application record, with its settings file and marker.
void forget_account_settings(state::AppState& state, std::string_view account_id);

// The whole sign-out procedure. Blocking; run it as a task.
void sign_out(state::AppState& state, SignInUi& ui);

}  // namespace velto::app::signin
