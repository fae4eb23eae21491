#pragma once
// Whether the Your velto section shows, and for whom. The section is offered only to a signed-in
// person whose account profile (GET /v1/me, read within 10 s) grants "recorder.connectOnComputer"
// exactly; the page belongs to one person at a time (the page person of page_guard.h), and its
// commands refuse everyone else.
//
//   velto_view       the Your velto window asks: decides, records the page person, grants the
//                    flow's commands; {"shown": bool}
//   page_available   may the page show now? (no side effects; recorder connect must be on)
//   allow_page_for   the same decision for a given person, recording the page person
//
// All three block their caller (a task of the run time) for at most the profile's 10 s; the
// profile is read on the run time's blocking pool and a read still running at the deadline is left
// to end on its own.
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/state/app_state.h"
#include "app/state/shell_life.h"
#include "core/base/runtime.h"
#include "core/recorder_keys/key_marks.h"
#include "platform/app_shell.h"

namespace velto::app::velto_connect {

inline constexpr std::string_view kConnectCapability = "recorder.connectOnComputer";
inline constexpr std::chrono::seconds kProfileLimit{10};
inline constexpr std::string_view kTakeoverNoteFile = "velto-takeover-not-released.txt";
inline constexpr std::string_view kNotFromThisWindow = "not from this window";

// How the profile read ended.
struct ProfileRead {
    enum class Kind : std::uint8_t { Granted, NotGranted, Late, Failed };
    Kind kind = Kind::Failed;
    std::string error;  // Failed: the error's text
};
// The profile of the token's person within the limit on the run time's clock.
ProfileRead read_profile(const state::AppState& state, const std::string& token, core::base::Runtime& runtime);

// The body of `velto_view` for the calling web view: {"shown": bool} or "not from this window".
std::expected<platform::Json, std::string> velto_view(platform::App& app, const state::AppState& state,
                                                      std::string_view webview, core::base::Runtime& runtime);

bool page_available(const state::AppState& state, core::base::Runtime& runtime, bool connect_on);
bool allow_page_for(const state::AppState& state, std::string_view user_id, core::base::Runtime& runtime);

// The take-over note of the data folder, one for the whole process.
std::shared_ptr<core::recorder_keys::KeyNotes> takeover_note_store(const state::AppState& state);

namespace flow {

// What the grant starts, each once per process: the moving poll and inbox watch, the status report
// task, the recording bar's presses. An empty start of the moving tasks or of the status report
// starts the program's own (moving.h, status_report.h); the bar's presses do nothing until installed.
struct GrantHooks {
    std::function<void(const std::shared_ptr<state::LiveApp>&)> start_moving;
    std::function<void(const std::shared_ptr<state::LiveApp>&)> start_status_report;
    std::function<void(platform::App&)> grant_bar_presses;
};
void set_grant_hooks(GrantHooks hooks);
// Changes some hooks, leaving the others (each part sets its own).
void change_grant_hooks(const std::function<void(GrantHooks&)>& change);

// Grants the flow's commands to the home window and the Your velto web view once per run while
// recorder connect is on; fills the flows' application handle on its first call with connect on.
void grant_commands(platform::App& app, bool connect_on);

}  // namespace flow

namespace detail {
void reset_section();
}  // namespace detail

}  // namespace velto::app::velto_connect
