#pragma once
// `get_settings` and `set_settings`: the page sees the settings record without its per-account
// lists, plus the signed-in person's four voice-edit answers and the id they belong to; it writes
// the whole view back. Keys that other parts of the program manage are kept from the current
// record whatever the page sends, the answers are applied only for the person signed in now, and
// a change of start with Windows is applied before the answer and put back when Windows refuses.
//
// Locks: the settings lock from the copy of the current record until the new one is in memory
// (the save runs under it); the launch-at-login value last reported has its own lock, always taken
// after the settings lock. Both commands run on the main thread.
#include <expected>
#include <optional>
#include <string>

#include "app/commands/args.h"
#include "app/state/app_state.h"
#include "core/settings/accounts.h"
#include "core/settings/settings.h"
#include "platform/app_shell.h"

namespace velto::app::commands {

// What `set_settings` read from the page.
struct SettingsFromPage {
    core::settings::Settings record;
    std::optional<std::string> consent_for;
    core::settings::VoiceEditAnswers answers;
};

// The page's view of the settings, keys in byte order.
std::expected<Json, std::string> get_settings(state::AppState& state);

// Reads the `settings` argument: an object whose side flags are booleans and whose other entries
// the settings reader takes. The error is the reader's reason.
std::expected<SettingsFromPage, std::string> read_page_settings(const Json& value);

// Applies the page's settings; the error is the text to answer.
std::expected<void, std::string> set_settings(platform::App& app, state::AppState& state, SettingsFromPage page);

namespace detail {
// The launch-at-login value last reported to a page (false at process start).
void reset_last_reported_launch(bool value = false);
}  // namespace detail

}  // namespace velto::app::commands
