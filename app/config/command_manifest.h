#pragma once
// The permission manifests: for every command a page may name, an "allow-" and a "deny-"
// permission, and the named sets that group permissions. The application's own manifest covers
// its 119 commands; the shell's manifests cover the shell's core groups and its four services.
// Permission sets (config/access_table.h) name permissions, never commands, and are resolved
// through these manifests. Everything here is fixed data, built once and never changed, so it is
// read from any thread without a lock.
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velto::app::config {

struct CommandPermission {
    std::string identifier;
    // Full invoke names: an own command's name, or "plugin:<group>|<command>" for the shell's.
    std::vector<std::string> commands_allowed;
    std::vector<std::string> commands_denied;
};

struct PermissionManifest {
    std::string name;
    // By identifier, byte by byte.
    std::map<std::string, CommandPermission> permissions;
    // Named sets (such as "default"); members are bare identifiers of this manifest or
    // "<manifest>:<identifier>" of another.
    std::map<std::string, std::vector<std::string>> sets;

    const CommandPermission* find(std::string_view identifier) const;
};

inline constexpr std::string_view kAppManifestName = "__app-acl__";

// The 119 own command names, in name order; 98 have a handler, the 21 "recorder_test_" ones none.
std::span<const std::string_view> own_command_names();

// "allow-" / "deny-" followed by the name with every "_" replaced by "-".
std::string allow_permission(std::string_view command);
std::string deny_permission(std::string_view command);

// The application's own manifest: 238 permissions, no sets.
const PermissionManifest& app_manifest();

// Every manifest the authority holds, the application's first, by manifest name.
const std::map<std::string, PermissionManifest, std::less<>>& all_manifests();

}  // namespace velto::app::config
