#pragma once
// The Linux start-up entries: XDG autostart desktop entries, "<name>.desktop" in the user's
// autostart folder ($XDG_CONFIG_HOME/autostart) and, for all users, in the system's
// (/etc/xdg/autostart). The command line is the entry's Exec key; the approval is its
// X-GNOME-Autostart-enabled key, reported as the bytes Windows keeps (first byte 02 enabled, 03
// disabled) so that one reading serves both systems. An entry marked Hidden counts as absent.
// Deleting an entry deletes its approval with it: both live in one file. Files are written to a
// temporary name, flushed and renamed; no locks of ours.
#include <filesystem>

#include "platform/startup_entries.h"

namespace velto::platform {

class XdgStartupEntries final : public StartupEntries {
public:
    XdgStartupEntries(std::filesystem::path user_folder, std::filesystem::path system_folder)
        : user_(std::move(user_folder)), system_(std::move(system_folder)) {}

    std::expected<std::optional<std::string>, OsError> read_run(RunScope scope, std::string_view name) const override;
    std::expected<void, OsError> write_run(std::string_view name, std::string_view command_line) override;
    std::expected<void, OsError> delete_run(RunScope scope, std::string_view name) override;
    std::expected<std::optional<std::string>, OsError> read_approval(std::string_view name) const override;
    std::expected<ApprovalList, OsError> write_approval(std::string_view name, std::string_view bytes) override;

private:
    std::filesystem::path file(RunScope scope, std::string_view name) const;
    std::filesystem::path user_;
    std::filesystem::path system_;
};

}  // namespace velto::platform
