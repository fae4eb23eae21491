#include "app/commands/home_commands.h"

#include <chrono>
#include <filesystem>
#include <mutex>

#include "app/commands/command_sides.h"
#include "app/commands/history_commands.h"
#include "app/dictation/retry_kept.h"
#include "app/state/subsystems.h"
#include "app/ui/ui_language.h"
#include "app/ui/web_rules.h"
#include "app/windows/emit_to_all.h"
#include "core/base/log.h"
#include "platform/file.h"

namespace velto::app::commands {
namespace {

constexpr std::string_view kTarget = "velto_windows_lib::commands";
constexpr std::string_view kWebTarget = "velto_windows_lib::local_web";
constexpr std::string_view kMicPrivacyKey = "error.micPrivacy";
constexpr auto kMicSettingsGap = std::chrono::seconds(2);

std::optional<std::string> signed_in_id(const state::AppState& state) {
    const auto user = state.session->signed_in_user();
    return user ? std::optional<std::string>(user->id) : std::nullopt;
}

}  // namespace

void discard_dictation(platform::App& app, state::AppState& state, const std::optional<std::string>& id) {
    (void)dictation::discard_kept_take(state, id ? std::optional<std::string_view>(*id) : std::nullopt);
    windows::emit_to_all(app, "pending-changed");
    state::subsystems().tray->refresh(app);
}

void track_control(state::AppState& state, const std::string& control) {
    const bool signed_in = state.session->is_signed_in();
    nlohmann::ordered_json props = {
        {"screen", signed_in ? "home_signed_in" : "home_signed_out"}, {"control", control}, {"via", "click"}};
    state::subsystems().usage->track("control_used", nlohmann::json(props));
}

std::expected<void, std::string> open_mic_settings(platform::App& app) {
    auto opened = app.open_url(kMicSettingsPage);
    if (opened) return {};
    core::base::log_warn(kTarget, "the microphone settings did not open: {}", opened.error());
    return std::unexpected(std::string(kMicPrivacyKey));
}

std::expected<void, std::string> open_microphone_settings(platform::App& app, core::base::Clock& clock) {
    static std::mutex mu;
    static std::optional<std::chrono::steady_clock::time_point> opened_at;
    {
        std::lock_guard lk(mu);
        const auto now = clock.steady_now();
        if (opened_at && (now < *opened_at || now - *opened_at < kMicSettingsGap)) return {};
        opened_at = now;
    }
    auto opened = app.open_url(kMicSettingsPage);
    if (opened) return {};
    core::base::log_warn(kWebTarget, "the microphone settings did not open: {}", opened.error());
    return std::unexpected(std::string(kMicPrivacyKey));
}

std::expected<void, std::string> open_meetings_folder(platform::App& app, state::AppState& state) {
    const auto folder = command_sides()->recordings_folder(state, signed_in_id(state));
    if (!folder) return std::unexpected(std::string("signed out"));
    std::error_code ec;
    ec = platform::create_folders(*folder);
    if (ec) return std::unexpected(ec.message());
    if (auto opened = app.open_url(folder->string()); !opened) return std::unexpected(opened.error());
    return {};
}

void open_legal(platform::App& app, state::AppState& state, std::string_view kind) {
    core::settings::Settings settings;
    {
        std::lock_guard lk(state.settings->lock);
        settings = state.settings->record;
    }
    auto out = command_sides();
    const auto language = ui::text_language(settings, signed_in_id(state));
    if (const auto link = out->site_link(kind, language)) ui::open_in_browser(app, *link);
}

}  // namespace velto::app::commands
