#pragma once
// The set-up step: the body of the shell's set-up hook. It runs once, on the main thread, before any
// window exists: it turns the environment, the data folder and the files in it into the shared
// application record, finishes what an earlier run left cut off (a sign-out, owed settings removals,
// a clearing of the web profile), registers the record, handles the links the program was started
// with, creates the tray, starts the long-running tasks and decides the first window. An error ends
// the start.
//
// Threads it leaves behind: the crash reporter's, the speech thread, the key watch's worker, and the
// tasks on the commands' run time. It takes the settings lock only for a copy or one change and save.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/config/app_context.h"
#include "app/state/app_state.h"
#include "app/state/subsystems.h"
#include "platform/app_shell.h"
#include "platform/environment.h"

namespace velto::app::setup {

std::expected<void, std::string> setup_app(platform::App& app, const std::vector<std::string>& args,
                                           const config::AppContext& context,
                                           const platform::Environment& env = platform::system_environment());

// What the start arguments ask for: the sign-in callback link (the first link of the application's
// scheme that no other part takes), and the note of the first open-note link.
struct StartLinks {
    std::optional<std::string> sign_in_callback;
    std::optional<std::string> open_note;
    bool operator==(const StartLinks&) const = default;
};
StartLinks links_among_start_arguments(const std::vector<std::string>& args, const state::Subsystems& n);

// The facts the first window depends on.
struct FirstWindowFacts {
    bool background = false;    // some argument is "--background"
    std::size_t arg_count = 1;  // the program path counts as one
    bool chosen_sign_out = false;
    bool held_sign_in = false;
    bool attempt_waiting = false;
    bool offline = false;
    bool signed_in = false;
};
enum class FirstWindow { None, Screens, Home, HomeAndSignIn };
FirstWindow decide_first_window(const FirstWindowFacts& facts);

// Whether the web profile is cleared before any window opens: the read store changed owner, a
// finished cut-off sign-out wiped the store, or the clearing marker is a plain file.
enum class OwnerChanged : bool { No, Yes };
enum class CutOffWiped : bool { No, Yes };
bool web_profile_clear_due(OwnerChanged owner_changed, CutOffWiped cut_off_wiped, const std::filesystem::path& marker);
// Clears the web profile folder when that is due, before any window opens, with the removal given
// (true when the folder is gone). A folder that cannot be removed leaves the marker for the next start.
using RemoveFolder = std::function<bool(const std::filesystem::path& folder)>;
void clear_web_profile_at_start(state::AppState& state, OwnerChanged owner_changed, CutOffWiped cut_off_wiped,
                                RemoveFolder remove = nullptr);

}  // namespace velto::app::setup
