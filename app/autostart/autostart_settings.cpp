#include "app/autostart/autostart_settings.h"

#include <mutex>

#include "core/base/log.h"

namespace velto::app::autostart {
namespace {

constexpr std::string_view kTarget = "velto_windows_lib";

// Under the settings lock.
void save_locked(core::settings::SharedSettings& settings) {
    if (auto saved = core::settings::save(settings.record, settings.path); !saved)
        core::base::log_warn(kTarget, "settings: {}", saved.error().text());
}

AutostartKeys keys_of(core::settings::SharedSettings& settings) {
    std::lock_guard guard(settings.lock);
    return {settings.record.launchAtLogin, settings.record.autostartRegistered};
}

}  // namespace

void rebuild_autostart_keys(AutostartSystem& system, core::settings::SharedSettings& settings) {
    const RunValue current = read_run_value(system.entries, kAutostartName);
    const StartupApproval approval = startup_approved_state(system.entries);
    const AutostartKeys keys = keys_from_entry(current, approval, keys_of(settings));
    std::lock_guard guard(settings.lock);
    settings.record.launchAtLogin = keys.launch_at_login;
    settings.record.autostartRegistered = keys.registered;
    save_locked(settings);
}

void sync_at_start(AutostartSystem& system, core::settings::SharedSettings& settings,
                   core::settings::LoadOutcome outcome) {
    const AutostartKeys keys = keys_of(settings);
    const auto action = sync(system, outcome, keys);
    if (!action)
        core::base::log_warn(kTarget, "autostart: the setting could not be put back: {}", action.error().code);
    else if (*action != AutostartAction::Nothing)
        core::base::log_info(kTarget, "autostart: {} at the start", action_name(*action));
    if (keys.registered) return;
    std::lock_guard guard(settings.lock);
    settings.record.autostartRegistered = true;
    save_locked(settings);
}

SettingFollowed follow_start_up_list(AutostartSystem& system, core::settings::SharedSettings& settings) {
    const AutostartKeys keys = keys_of(settings);
    if (!keys.registered) return SettingFollowed::No;
    const RunValue current = read_run_value(system.entries, kAutostartName);
    if (current.kind != RunValue::Kind::Present) return SettingFollowed::No;
    const LaunchAtLogin launch = keys.launch_at_login ? LaunchAtLogin::On : LaunchAtLogin::Off;
    const auto wanted = launch_following_start_up_list(current, startup_approved_state(system.entries), launch);
    if (!wanted) return SettingFollowed::No;
    {
        std::lock_guard guard(settings.lock);
        // The person may have changed the setting meanwhile; then theirs stands.
        if (settings.record.launchAtLogin != keys.launch_at_login) return SettingFollowed::No;
        settings.record.launchAtLogin = *wanted == LaunchAtLogin::On;
        save_locked(settings);
    }
    core::base::log_info(kTarget, "autostart: switched {} in Task Manager; the setting follows",
                         keys.launch_at_login ? "off" : "on");
    return SettingFollowed::Yes;
}

}  // namespace velto::app::autostart
