#include "app/autostart/autostart.h"

#include <filesystem>
#include <map>
#include <mutex>

#include "core/base/log.h"
#include "core/base/unicode.h"
#include "platform/process_control.h"

namespace velto::app::autostart {
namespace {

using platform::OsError;
using platform::RunScope;

// Task Manager's "enabled" approval: 02 and eleven zero bytes.
const std::string kApproved("\x02\0\0\0\0\0\0\0\0\0\0\0", 12);

std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

bool same_ignoring_case(std::string_view a, std::string_view b) {
    return core::base::to_lower(a) == core::base::to_lower(b);
}

// The last component of a path when it is an ordinary name; empty otherwise.
std::string file_name(std::string_view path) {
    const auto name = std::filesystem::path(std::string(path)).filename().string();
    return name == "." || name == ".." ? std::string() : name;
}

// Whether anything is at the path; a path that cannot be checked counts as taken, so that an
// entry of another install is never overwritten on a guess.
bool something_exists(std::string_view path) {
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(std::filesystem::path(std::string(path)), ec);
    return status.type() != std::filesystem::file_type::not_found;
}

// The entries of a development run: kept in memory for the run, so that a program in a build
// tree never starts at the desktop sign-in (nor replaces the entry of an installed velto).
class EntriesInMemory final : public platform::StartupEntries {
public:
    std::expected<std::optional<std::string>, OsError> read_run(RunScope scope, std::string_view name) const override {
        std::lock_guard lk(mu_);
        if (scope != RunScope::CurrentUser) return std::nullopt;
        const auto it = runs_.find(std::string(name));
        if (it == runs_.end()) return std::nullopt;
        return it->second;
    }
    std::expected<void, OsError> write_run(std::string_view name, std::string_view command_line) override {
        std::lock_guard lk(mu_);
        runs_[std::string(name)] = std::string(command_line);
        return {};
    }
    std::expected<void, OsError> delete_run(RunScope scope, std::string_view name) override {
        std::lock_guard lk(mu_);
        if (scope == RunScope::CurrentUser) runs_.erase(std::string(name));
        return {};
    }
    std::expected<std::optional<std::string>, OsError> read_approval(std::string_view) const override {
        return std::nullopt;
    }
    std::expected<platform::ApprovalList, OsError> write_approval(std::string_view, std::string_view) override {
        return platform::ApprovalList::Missing;
    }

private:
    mutable std::mutex mu_;
    std::map<std::string, std::string> runs_;
};

platform::StartupEntries& development_entries() {
    static auto* entries = new EntriesInMemory();
    return *entries;
}

}  // namespace

bool in_build_tree(const std::filesystem::path& program) {
    std::error_code ec;
    for (auto folder = program.parent_path(); !folder.empty(); folder = folder.parent_path()) {
        if (std::filesystem::is_regular_file(folder / "CMakeCache.txt", ec)) return true;
        if (folder == folder.root_path()) break;
    }
    return false;
}

std::string_view action_name(AutostartAction action) {
    switch (action) {
        case AutostartAction::Nothing: return "Nothing";
        case AutostartAction::Register: return "Register";
        case AutostartAction::Unregister: return "Unregister";
        case AutostartAction::Repair: return "Repair";
    }
    return "Nothing";
}

AutostartSystem system_autostart() {
    const auto program = platform::current_executable();
    auto& entries = program && in_build_tree(*program) ? development_entries() : platform::system_startup_entries();
    return {entries, []() -> std::expected<std::string, OsError> {
                auto path = platform::current_executable();
                if (!path) return std::unexpected(OsError{0, path.error()});
                return path->string();
            }};
}

std::string wanted_command_line(std::string_view program) { return "\"" + std::string(program) + "\" --background"; }

RunValue read_run_value(platform::StartupEntries& entries, std::string_view name) {
    auto read = entries.read_run(RunScope::CurrentUser, name);
    if (!read) {
        core::base::log_warn(kAutostartLogTarget, "autostart: the Run key could not be read: {}", read.error().code);
        return {RunValue::Kind::Failed, {}};
    }
    if (!*read) return {RunValue::Kind::Absent, {}};
    return {RunValue::Kind::Present, std::move(**read)};
}

StartupApproval startup_approved_state(platform::StartupEntries& entries) {
    auto read = entries.read_approval(kAutostartName);
    if (!read) {
        core::base::log_warn(kAutostartLogTarget, "autostart: Task Manager's list could not be read: {}",
                             read.error().code);
        return StartupApproval::Unclear;
    }
    if (!*read) return StartupApproval::Enabled;
    if ((*read)->empty()) return StartupApproval::Unclear;
    return (static_cast<unsigned char>((**read)[0]) & 1) ? StartupApproval::Disabled : StartupApproval::Enabled;
}

std::expected<void, OsError> write_run_value(platform::StartupEntries& entries, std::string_view name,
                                             std::string_view command_line, Approve approve) {
    if (auto written = entries.write_run(name, command_line); !written) return written;
    if (approve == Approve::Yes) {
        auto approved = entries.write_approval(name, kApproved);
        if (!approved) return std::unexpected(approved.error());
    }
    return {};
}

std::expected<void, OsError> remove_run_value(platform::StartupEntries& entries, std::string_view name,
                                              const std::optional<std::string>& program) {
    remove_all_users_entry(entries, name, program);
    return entries.delete_run(RunScope::CurrentUser, name);
}

void remove_all_users_entry(platform::StartupEntries& entries, std::string_view name,
                            const std::optional<std::string>& program) {
    auto read = entries.read_run(RunScope::AllUsers, name);
    if (!read) {
        core::base::log_info(kAutostartLogTarget, "autostart: an entry for all users could not be checked: {}",
                             read.error().code);
        return;
    }
    if (!*read) return;
    if (program && names_this_install(**read, *program)) {
        if (auto removed = entries.delete_run(RunScope::AllUsers, name); !removed)
            core::base::log_info(kAutostartLogTarget, "autostart: an entry for all users could not be removed: {}",
                                 removed.error().code);
        return;
    }
    core::base::log_info(kAutostartLogTarget,
                         "autostart: an entry for all users starts another velto install; left alone");
}

std::string program_path(std::string_view command_line) {
    const std::string_view text = trim_blanks(command_line);
    if (text.empty()) return {};
    if (text.front() == '"') {
        const std::string_view rest = text.substr(1);
        const auto close = rest.find('"');
        return std::string(close == std::string_view::npos ? rest : rest.substr(0, close));
    }
    constexpr std::string_view flag = "--background";
    if (text.ends_with(flag)) {
        std::string_view before = text.substr(0, text.size() - flag.size());
        while (!before.empty() && before.back() == ' ') before.remove_suffix(1);
        return std::string(before);
    }
    return std::string(text);
}

bool names_this_install(std::string_view command_line, std::string_view program) {
    const std::string_view text = trim_blanks(command_line);
    if (!text.empty() && text.front() == '"') {
        const std::string quoted = program_path(text);
        return !quoted.empty() && same_ignoring_case(quoted, program);
    }
    if (program.empty()) return false;
    const std::string lower_text = core::base::to_lower(text);
    const std::string lower_program = core::base::to_lower(program);
    return lower_text == lower_program || lower_text.starts_with(lower_program + " ");
}

AutostartAction decide(core::settings::LoadOutcome outcome, AutostartKeys keys, const RunValue& current,
                       std::string_view wanted) {
    using Kind = RunValue::Kind;
    if (outcome == core::settings::LoadOutcome::Unusable) return AutostartAction::Nothing;
    if (!keys.registered) return keys.launch_at_login ? AutostartAction::Register : AutostartAction::Unregister;
    if (!keys.launch_at_login) return AutostartAction::Nothing;
    if (current.kind == Kind::Absent) return AutostartAction::Repair;
    if (current.kind == Kind::Failed) return AutostartAction::Nothing;
    if (core::base::to_lower(trim_blanks(current.text)) == core::base::to_lower(wanted))
        return AutostartAction::Nothing;
    const std::string current_path = program_path(current.text);
    const std::string wanted_path = program_path(wanted);
    if (current_path.empty()) return AutostartAction::Repair;
    if (same_ignoring_case(current_path, wanted_path)) return AutostartAction::Repair;
    const std::string current_name = file_name(current_path);
    const std::string wanted_name = file_name(wanted_path);
    if (current_name.empty() || wanted_name.empty() || !same_ignoring_case(current_name, wanted_name))
        return AutostartAction::Repair;
    // The same program in another place: another install owns the entry while it is still there.
    return something_exists(current_path) ? AutostartAction::Nothing : AutostartAction::Repair;
}

std::expected<AutostartAction, OsError> sync(AutostartSystem& system, core::settings::LoadOutcome outcome,
                                             AutostartKeys keys) {
    auto program = system.program();
    if (!program) return std::unexpected(program.error());
    const std::string wanted = wanted_command_line(*program);
    if (outcome != core::settings::LoadOutcome::Unusable)
        remove_all_users_entry(system.entries, kAutostartName, *program);
    const RunValue current = read_run_value(system.entries, kAutostartName);
    const AutostartAction action = decide(outcome, keys, current, wanted);
    std::expected<void, OsError> done;
    switch (action) {
        case AutostartAction::Nothing: break;
        case AutostartAction::Register:
            done = write_run_value(system.entries, kAutostartName, wanted, Approve::Yes);
            break;
        case AutostartAction::Unregister: done = remove_run_value(system.entries, kAutostartName, *program); break;
        case AutostartAction::Repair:
            done = write_run_value(system.entries, kAutostartName, wanted, Approve::No);
            break;
    }
    if (!done) return std::unexpected(done.error());
    return action;
}

std::expected<void, OsError> set_launch_at_login(AutostartSystem& system, LaunchAtLogin launch) {
    auto program = system.program();
    if (launch == LaunchAtLogin::On) {
        if (!program) return std::unexpected(program.error());
        return write_run_value(system.entries, kAutostartName, wanted_command_line(*program), Approve::Yes);
    }
    return remove_run_value(system.entries, kAutostartName,
                            program ? std::optional<std::string>(*program) : std::nullopt);
}

AutostartKeys keys_from_entry(const RunValue& current, StartupApproval approval, AutostartKeys keys) {
    keys.registered = true;
    if (current.kind == RunValue::Kind::Present)
        keys.launch_at_login = approval != StartupApproval::Disabled;
    else if (current.kind == RunValue::Kind::Absent)
        keys.launch_at_login = false;
    return keys;
}

std::optional<LaunchAtLogin> launch_following_start_up_list(const RunValue& current, StartupApproval approval,
                                                            LaunchAtLogin launch) {
    if (current.kind != RunValue::Kind::Present) return std::nullopt;
    if (launch == LaunchAtLogin::On && approval == StartupApproval::Disabled) return LaunchAtLogin::Off;
    if (launch == LaunchAtLogin::Off && approval == StartupApproval::Enabled) return LaunchAtLogin::On;
    return std::nullopt;
}

}  // namespace velto::app::autostart
