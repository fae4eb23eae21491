#include "app/commands/home_commands.h"

#include <filesystem>

#include "app/commands/history_commands.h"
#include "app/commands/outside.h"
#include "app/state/neighbours.h"
#include "app/ui/ui_language.h"
#include "app/windows/emit_to_all.h"
#include "core/base/log.h"

namespace velto::app::commands {
namespace {

std::optional<std::string> signed_in_id(const state::AppState& state) {
    const auto user = state.session->signed_in_user();
    return user ? std::optional<std::string>(user->id) : std::nullopt;
}

}  // namespace

void discard_dictation(platform::App& app, state::AppState& state) {
    state.kept_take.with([](std::optional<state::KeptTake>& take) { take.reset(); });
    windows::emit_to_all(app, "pending-changed");
    state::neighbours().tray->refresh(app);
}

void track_control(state::AppState& state, const std::string& control) {
    const bool signed_in = state.session->is_signed_in();
    nlohmann::ordered_json props = {
        {"screen", signed_in ? "home_signed_in" : "home_signed_out"}, {"control", control}, {"via", "click"}};
    state::neighbours().usage->track("control_used", nlohmann::json(props));
}

void open_mic_settings(platform::App& app) { app.open_url(kMicSettingsPage); }

std::expected<void, std::string> open_meetings_folder(platform::App& app, state::AppState& state) {
    const auto folder = outside()->recordings_folder(state, signed_in_id(state));
    if (!folder) return std::unexpected(std::string("signed out"));
    std::error_code ec;
    std::filesystem::create_directories(*folder, ec);
    if (ec) return std::unexpected(ec.message());
    app.open_url(folder->string());
    return {};
}

void open_legal(platform::App& app, state::AppState& state, std::string_view kind) {
    core::settings::Settings settings;
    {
        std::lock_guard lk(state.settings->lock);
        settings = state.settings->record;
    }
    auto out = outside();
    const auto language = ui::text_language(settings, signed_in_id(state));
    if (const auto link = out->site_link(kind, language)) app.open_url(*link);
}

}  // namespace velto::app::commands
