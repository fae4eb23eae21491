#pragma once
// What the set-up step starts in the subsystems (the indicator and idle-bar windows, the updater,
// the meeting side, usage, the removal of gone accounts' data, the local screens, the web profile),
// each one member of an interface that tests can replace with set_start_parts(); the form in use
// starts the real subsystem. The recorder's reconnect is the recorder's hook and does nothing until
// the recorder comes.
//
// The set-up step calls these on the main thread; a form that blocks must hand its work to a task.
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/settings/settings.h"
#include "core/settings/settings_file.h"
#include "platform/app_shell.h"

namespace velto::app::config {
struct AppContext;
}  // namespace velto::app::config

namespace velto::app::setup {

// What second factor a session owes: a code, or setting one up first.
enum class SecondFactor : bool { Code, Setup };

class StartParts {
public:
    virtual ~StartParts() = default;

    // The second-factor hook's body: the session owes a second factor (set-up needed, or a code).
    virtual void second_factor_owed(platform::App& app, SecondFactor owed);
    // The screens the local origin serves this run (the update key checks the installed packs).
    virtual void register_screens_index(platform::App& app, const std::filesystem::path& data_folder,
                                        const std::string& public_key);
    virtual void start_account_gone(platform::App& app);
    virtual void start_usage(platform::App& app);
    // Removes the web profile folder; true when it is gone.
    virtual bool remove_web_profile(const std::filesystem::path& folder);
    virtual std::expected<void, std::string> create_indicator(platform::App& app);
    virtual void create_idle_bar(platform::App& app);
    // The update housekeeping: old installer folders, the last install's note, the process updater.
    virtual void start_updates(platform::App& app, const config::AppContext& context);
    virtual void start_preferences_refresh(platform::App& app);
    virtual bool local_screens_wanted(platform::App& app);
    virtual void start_local_screens(platform::App& app);
    // The background update checks, for the build's update configuration.
    virtual void start_updater(platform::App& app, const config::AppContext& context);
    virtual void start_pending_uploads(platform::App& app);
    // Meeting recovery, call offers, calendar prompts, the tray's recent notes and the notes watch.
    virtual void start_meeting_tasks(platform::App& app);
    // The recorder's hook: its reconnect at start (nothing until the recorder comes).
    virtual void reconnect_recorder(platform::App& app);
    // The meeting shortcut and the tray menu, from the settings in force (the set-up step registers
    // the paste-last key itself).
    virtual void apply_shortcuts(platform::App& app, const core::settings::Settings& settings);
    // Opens the web interface from the local origin (somebody is signed in at start).
    virtual void open_screens_at_start(platform::App& app);
};

// The forms in use (the null forms until replaced).
std::shared_ptr<StartParts> start_parts();
void set_start_parts(std::shared_ptr<StartParts> parts);

}  // namespace velto::app::setup
