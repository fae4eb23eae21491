#pragma once
// Small commands of the home page: dropping a failed take kept for another try, recording which
// control the person used, opening the microphone privacy settings, the person's recordings folder
// and the help and legal pages. Each waits for nothing but a folder creation or a file's removal.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "app/state/app_state.h"
#include "core/base/runtime.h"
#include "platform/app_shell.h"

namespace velto::app::commands {

inline constexpr std::string_view kMicSettingsPage = "ms-settings:privacy-microphone";

// Drops one failed take of the signed-in person (`id` names one kept on disk; without it, the one in
// memory or else the newest), tells every window "pending-changed" and refreshes the tray.
void discard_dictation(platform::App& app, state::AppState& state, const std::optional<std::string>& id = std::nullopt);
// The usage event "control_used" with the home screen's name, the control and "click".
void track_control(state::AppState& state, const std::string& control);
// Opens the system's microphone privacy settings; a refusal is logged and fails with the text key
// "error.micPrivacy".
std::expected<void, std::string> open_mic_settings(platform::App& app);
// The same for the web application's pages, at most once every 2 s (the interface may ask twice for
// one click): a second ask within that time opens nothing and answers at once.
std::expected<void, std::string> open_microphone_settings(platform::App& app, core::base::Clock& clock);
// "signed out" for nobody; otherwise the folder is made when missing and opened; a refusal fails
// with the system's text.
std::expected<void, std::string> open_meetings_folder(platform::App& app, state::AppState& state);
// Only the kinds the site's fixed table knows open anything; the text of `kind` never becomes part
// of an address. A refusal is logged; the page is not told.
void open_legal(platform::App& app, state::AppState& state, std::string_view kind);

}  // namespace velto::app::commands
