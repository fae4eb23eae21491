#pragma once
// Start with the desktop sign-in: the current user's start-up entry runs the program with
// "--background" when the person wants it. This module reads and writes that entry and the approval
// that the system's start-up list keeps for it, removes an entry of the same name for all users
// when that entry starts this install, decides at every start whether the entry must be written,
// removed or repaired, and turns the start on or off when the person changes the setting. Every
// call is a few short blocking registry (or file) accesses on the caller's thread; no locks.
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/settings/settings_file.h"
#include "platform/os_error.h"
#include "platform/startup_entries.h"

namespace velto::app::autostart {

// The name of the entry and of its approval.
inline constexpr std::string_view kAutostartName = "velto";
inline constexpr std::string_view kAutostartLogTarget = "velto_windows_lib::autostart::registry";

struct RunValue {
    enum class Kind { Absent, Present, Failed };
    Kind kind = Kind::Absent;
    std::string text;  // Present: the command line
    bool operator==(const RunValue&) const = default;
};

enum class StartupApproval { Enabled, Disabled, Unclear };

enum class AutostartAction { Nothing, Register, Unregister, Repair };
// "Nothing", "Register", "Unregister", "Repair".
std::string_view action_name(AutostartAction action);

// The two settings keys that drive the start.
struct AutostartKeys {
    bool launch_at_login = true;
    bool registered = false;
    bool operator==(const AutostartKeys&) const = default;
};

// Whether a written entry is also marked approved in the start-up list.
enum class Approve { No, Yes };
enum class LaunchAtLogin { Off, On };

// Where the entries live and which program runs; tests pass their own.
struct AutostartSystem {
    platform::StartupEntries& entries;
    // The full path of the running program file, or the system's failure.
    std::function<std::expected<std::string, platform::OsError>()> program;
};
// The program file's entries; a program in a build tree (a development run) keeps its entries in
// memory and registers nothing.
AutostartSystem system_autostart();
// Whether the program file sits in a CMake build tree (a CMakeCache.txt in a folder above it).
bool in_build_tree(const std::filesystem::path& program);

// The quoted program path, one blank, "--background".
std::string wanted_command_line(std::string_view program);

RunValue read_run_value(platform::StartupEntries& entries, std::string_view name);
StartupApproval startup_approved_state(platform::StartupEntries& entries);
std::expected<void, platform::OsError> write_run_value(platform::StartupEntries& entries, std::string_view name,
                                                       std::string_view command_line, Approve approve);
std::expected<void, platform::OsError> remove_run_value(platform::StartupEntries& entries, std::string_view name,
                                                        const std::optional<std::string>& program);
void remove_all_users_entry(platform::StartupEntries& entries, std::string_view name,
                            const std::optional<std::string>& program);

// The program path a command line starts: the quoted part, or the text before "--background", or
// the whole trimmed text.
std::string program_path(std::string_view command_line);
// Whether the command line starts the running program (compared ignoring case).
bool names_this_install(std::string_view command_line, std::string_view program);

AutostartAction decide(core::settings::LoadOutcome outcome, AutostartKeys keys, const RunValue& current,
                       std::string_view wanted);

// Once per start: brings the entry in line with the keys. The caller logs the outcome.
std::expected<AutostartAction, platform::OsError> sync(AutostartSystem& system, core::settings::LoadOutcome outcome,
                                                       AutostartKeys keys);
// When the person changes the setting.
std::expected<void, platform::OsError> set_launch_at_login(AutostartSystem& system, LaunchAtLogin launch);

// After an unusable settings file: the two keys as the entry shows them. A failed read keeps the
// person's wish as it was.
AutostartKeys keys_from_entry(const RunValue& current, StartupApproval approval, AutostartKeys keys);
// The wish after the person switched the entry in the start-up list, or none when it agrees.
std::optional<LaunchAtLogin> launch_following_start_up_list(const RunValue& current, StartupApproval approval,
                                                            LaunchAtLogin launch);

}  // namespace velto::app::autostart
