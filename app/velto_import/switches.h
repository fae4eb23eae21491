#pragma once
// The import's two account switches as the pages read and set them: automatic import
// (`veltoAutoImport`) and remove once saved (`veltoRemoveOnceSaved`), both kept only in the
// account's preferences. This PC keeps the person's answer to the remove question
// (leaving-answered.json), the workspace the copy pass last found the recorder in, and two flags
// that hold the import back while a switch is being turned off.
//
// The commands block on the service: run them as command tasks. No lock is held across a request;
// the known workspace sits behind a lock of its own, the flags are atomics.
#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/state/app_state.h"
#include "app/velto_import/rows.h"

namespace velto::app::velto_import {

inline constexpr std::string_view kYourVeltoLabel = "your-velto";
inline constexpr std::string_view kNotFromThisWindow = "not from this window";

// The workspace the copy pass found the recorder's device in, for this person (a workspace id that
// could not go into a header is kept as none).
void learn_known_workspace(std::string user_id, std::optional<std::string> workspace);
std::optional<std::string> known_workspace(std::string_view user_id);

// Set while a command saves `false` for that switch.
std::atomic<bool>& auto_import_off_pending();
std::atomic<bool>& remove_off_pending();
// Counts the commands that began to save `false` for automatic import: a copy pass that read the
// switch before one began goes on with a switch the person has since turned off.
std::atomic<std::uint64_t>& auto_import_offs();

// The account's switches as read: on, off, not set (remove once saved only) or not read (the
// failure is logged).
enum class AccountSwitch : std::uint8_t { Off = 0, On = 1, NotSet = 2, NotRead = 3 };
// Absent and null count as on.
AccountSwitch automatic_switch(const state::AppState& state, std::string_view token,
                               const std::optional<std::string>& workspace);
AccountSwitch remove_once_saved_switch(const state::AppState& state, std::string_view token,
                                       const std::optional<std::string>& workspace);

// One command call: the calling webview's label, whether recorder import is on for this PC, and
// what asks the import for a pass.
struct SwitchCall {
    std::string_view webview;
    bool import_on = true;
    std::function<void()> start_pass;
};

// {shown, on, removeOnceSaved, removeWaiting, removeAnswered}.
std::expected<nlohmann::ordered_json, std::string> velto_import_automatic(const state::AppState& state,
                                                                          const SwitchCall& call);
// The value in force after the save.
std::expected<bool, std::string> velto_import_set_automatic(const state::AppState& state, const SwitchCall& call,
                                                            bool on);
std::expected<bool, std::string> velto_import_set_remove_once_saved(const state::AppState& state,
                                                                    const SwitchCall& call, bool on, bool confirmed);

}  // namespace velto::app::velto_import
