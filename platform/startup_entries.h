#pragma once
// The entries that start programs when the user signs in to the desktop, by name: the current
// user's and all users' command lines, and the approval that the system's start-up list keeps for
// the current user's entry (the first byte's lowest bit set: the person disabled it). On Windows
// these are the Run values of the registry and Task Manager's StartupApproved values; on Linux
// XDG autostart desktop entries. Absence of an entry (or of the key or folder holding it) is never
// an error. Every call is a short blocking file or registry access; no locks of ours.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/os_error.h"

namespace velto::platform {

enum class RunScope { CurrentUser, AllUsers };

// What writing an approval found: the approval list exists and holds the value now, or the list
// does not exist (nothing written: the system then treats the entry as approved).
enum class ApprovalList { Missing, Written };

class StartupEntries {
public:
    virtual ~StartupEntries() = default;
    // The entry's command line, none when it is absent; a value that is not text is a failure.
    virtual std::expected<std::optional<std::string>, OsError> read_run(RunScope scope,
                                                                        std::string_view name) const = 0;
    // Writes the current user's entry, making its key or folder when missing.
    virtual std::expected<void, OsError> write_run(std::string_view name, std::string_view command_line) = 0;
    // Deletes the entry; an absent one counts as deleted. The approval is left alone.
    virtual std::expected<void, OsError> delete_run(RunScope scope, std::string_view name) = 0;
    // The raw bytes of the current user's approval value, none when it is absent.
    virtual std::expected<std::optional<std::string>, OsError> read_approval(std::string_view name) const = 0;
    // Sets the approval value to these bytes when the approval list exists; never makes the list.
    virtual std::expected<ApprovalList, OsError> write_approval(std::string_view name, std::string_view bytes) = 0;
};

// This system's entries.
StartupEntries& system_startup_entries();

}  // namespace velto::platform
