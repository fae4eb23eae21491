/*
 * Keeps start-up commands and their approval as keys of .desktop files, one file for each name and
 * scope. Reads go through load(), and a change loads the entry, alters some keys and writes the
 * whole file again through store(); nothing is cached between calls. Other keys of the [Desktop
 * Entry] group survive such a rewrite, while comments and other groups are not carried over. Entry
 * holds values as they stand in the file, so write_run escapes and read_run unescapes. A missing
 * file is an ordinary result, not an error.
 */
#include "platform/linux/startup_entries.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <vector>

#include "platform/environment.h"
#include "platform/file.h"
#include "platform/tree_removal.h"

namespace velto::platform {
namespace {

constexpr std::string_view kEnabledKey = "X-GNOME-Autostart-enabled";

OsError os_error(int err, std::string_view what) { return {err, std::string(what) + ": " + std::strerror(err)}; }

// Desktop-entry string values: a backslash, a line break, a tab or a carriage return would end or
// bend the line, so they travel escaped.
std::string escape(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            // Doubling keeps a real backslash apart from an escape: a backslash followed by n is
            // written as two backslashes and n, and unescape() does not read it as a line break.
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            default: out += c;
        }
    }
    return out;
}

std::string unescape(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash that is the last character has nothing to escape and is kept.
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        switch (text[++i]) {
            // escape() leaves spaces as they are, but an entry written by another program may hold
            // this form.
            case 's': out += ' '; break;
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            // Turns a doubled backslash into one; an unknown escape loses its backslash and keeps
            // its character.
            default: out += text[i];
        }
    }
    return out;
}

// The lines of the entry's [Desktop Entry] group as key and raw value, in order.
struct Entry {
    // A vector keeps the file's order and any repeated key. find() and set() work on the first of
    // them, and store() writes all back.
    std::vector<std::pair<std::string, std::string>> keys;
    // The pointer leads into keys, so it must not be used after set() has added one.
    const std::string* find(std::string_view key) const {
        for (const auto& [k, v] : keys)
            if (k == key) return &v;
        return nullptr;
    }
    // Takes the value as it will stand in the file; escaping is the caller's part.
    void set(std::string_view key, std::string value) {
        for (auto& [k, v] : keys)
            if (k == key) {
                v = std::move(value);
                return;
            }
        keys.emplace_back(std::string(key), std::move(value));
    }
};

// None when the file does not exist.
std::expected<std::optional<Entry>, OsError> load(const std::filesystem::path& path) {
    // A plain file of a desktop entry's size only: a FIFO, a device or a link there is not read.
    constexpr std::uint64_t kMaxEntryBytes = 1u << 20;
    auto text = read_whole(path, kMaxEntryBytes);
    if (!text) {
        // not_a_directory means that a part of the path is no folder, so there can be no entry
        // below it either.
        if (text.error() == std::errc::no_such_file_or_directory || text.error() == std::errc::not_a_directory)
            return std::nullopt;
        return std::unexpected(os_error(text.error().value(), "the start-up entry could not be read"));
    }
    std::istringstream in(std::move(*text));
    Entry entry;
    bool in_group = false;
    std::string line;
    while (std::getline(in, line)) {
        // getline stops at the line feed, so a file with CRLF endings leaves the carriage return
        // on the line.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            // Any other header ends the group, so an Exec key of a later action group is not taken
            // for the entry's own.
            in_group = line == "[Desktop Entry]";
            continue;
        }
        // The first equals sign divides the line: Exec=env A=1 app gives the key Exec and the
        // value env A=1 app.
        const auto eq = line.find('=');
        if (!in_group || eq == std::string::npos) continue;
        std::string key = line.substr(0, eq);
        while (!key.empty() && key.back() == ' ') key.pop_back();
        std::size_t start = eq + 1;
        while (start < line.size() && line[start] == ' ') ++start;
        entry.keys.emplace_back(std::move(key), line.substr(start));
    }
    if (in.bad()) return std::unexpected(os_error(EIO, "the start-up entry could not be read"));
    return entry;
}

std::expected<void, OsError> store(const std::filesystem::path& path, const Entry& entry) {
    std::string text = "[Desktop Entry]\n";
    // Values go out as they are; an unescaped line break in one would be read back as a separate
    // line.
    for (const auto& [k, v] : entry.keys) text += k + "=" + v + "\n";
    // A temporary made new beside the entry (never a fixed name another could have put a link at).
    if (auto failed = write_replacing(path, text, 0644))
        return std::unexpected(os_error(failed.value(), "the start-up entry could not be written"));
    return {};
}

std::string approval_bytes(bool enabled) {
    std::string bytes(12, '\0');
    // The low bit carries the answer: 2 is even and means enabled, 3 is odd and means disabled.
    // write_approval tests the same bit.
    bytes[0] = enabled ? '\x02' : '\x03';
    return bytes;
}

}  // namespace

std::filesystem::path XdgStartupEntries::file(RunScope scope, std::string_view name) const {
    return (scope == RunScope::CurrentUser ? user_ : system_) / (std::string(name) + ".desktop");
}

std::expected<std::optional<std::string>, OsError> XdgStartupEntries::read_run(RunScope scope,
                                                                               std::string_view name) const {
    auto entry = load(file(scope, name));
    if (!entry) return std::unexpected(entry.error());
    if (!*entry) return std::nullopt;
    // Checked before Exec, so a hidden entry without a command line is absent rather than an
    // error.
    if (const auto* hidden = (*entry)->find("Hidden"); hidden && *hidden == "true") return std::nullopt;
    const auto* exec = (*entry)->find("Exec");
    if (!exec) return std::unexpected(OsError{EINVAL, "the start-up entry has no command line"});
    return std::optional<std::string>(unescape(*exec));
}

std::expected<void, OsError> XdgStartupEntries::write_run(std::string_view name, std::string_view command_line) {
    std::error_code ec;
    // Comes before store(), which makes its temporary file in this folder.
    ec = platform::create_folders(user_);
    if (ec) return std::unexpected(os_error(ec.value(), "the autostart folder could not be made"));
    auto entry = load(file(RunScope::CurrentUser, name));
    if (!entry) return std::unexpected(entry.error());
    // A rewrite keeps what the entry says about its approval; a new entry starts approved.
    Entry next = entry->value_or(Entry{});
    next.set("Type", "Application");
    next.set("Name", escape(name));
    next.set("Exec", escape(command_line));
    // An entry hidden earlier would still read as absent after the rewrite. The key is changed
    // only where it exists.
    if (const auto* hidden = next.find("Hidden"); hidden) next.set("Hidden", "false");
    if (!next.find(kEnabledKey)) next.set(kEnabledKey, "true");
    return store(file(RunScope::CurrentUser, name), next);
}

std::expected<void, OsError> XdgStartupEntries::delete_run(RunScope scope, std::string_view name) {
    const auto ec = remove_entry(file(scope, name));
    // Deleting what is not there succeeds, so a repeated call does no harm.
    if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory)
        return std::unexpected(os_error(ec.value(), "the start-up entry could not be removed"));
    return {};
}

std::expected<std::optional<std::string>, OsError> XdgStartupEntries::read_approval(std::string_view name) const {
    auto entry = load(file(RunScope::CurrentUser, name));
    if (!entry) return std::unexpected(entry.error());
    if (!*entry) return std::nullopt;
    const auto* enabled = (*entry)->find(kEnabledKey);
    if (!enabled) return std::nullopt;
    // Only the exact value false disables; any other text counts as enabled.
    return std::optional<std::string>(approval_bytes(*enabled != "false"));
}

std::expected<ApprovalList, OsError> XdgStartupEntries::write_approval(std::string_view name, std::string_view bytes) {
    auto entry = load(file(RunScope::CurrentUser, name));
    if (!entry) return std::unexpected(entry.error());
    // No file is made for an approval alone: without an Exec key read_run would report it as an
    // error.
    if (!*entry) return ApprovalList::Missing;
    // Only the first byte counts: 02 gives enabled, 03 disabled, and no bytes at all enabled. The
    // rest is not stored, so read_approval returns zeros there.
    const bool enabled = bytes.empty() || (static_cast<unsigned char>(bytes[0]) & 1) == 0;
    (*entry)->set(kEnabledKey, enabled ? "true" : "false");
    if (auto ok = store(file(RunScope::CurrentUser, name), **entry); !ok) return std::unexpected(ok.error());
    return ApprovalList::Written;
}

StartupEntries& system_startup_entries() {
    // Never destroyed: tasks still running while the process ends may use it.
    static auto* entries = [] {
        // Read once, at the first call; later changes to the environment do not move the folders.
        const Environment& env = system_environment();
        std::filesystem::path config;
        // A relative XDG_CONFIG_HOME is passed over in favour of HOME, so the folder does not
        // depend on the working directory.
        if (auto v = env.get("XDG_CONFIG_HOME"); v && !v->empty() && std::filesystem::path(*v).is_absolute())
            config = *v;
        else if (auto home = env.get("HOME"); home && !home->empty())
            config = std::filesystem::path(*home) / ".config";
        else
            config = "/nonexistent";
        return new XdgStartupEntries(config / "autostart", "/etc/xdg/autostart");
    }();
    return *entries;
}

}  // namespace velto::platform
