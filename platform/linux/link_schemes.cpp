#include "platform/link_schemes.h"

#include <cerrno>
#include <cstring>
#include <sstream>

#include <fmt/format.h>
#include <unistd.h>

#include "platform/file.h"
#include "platform/known_folders.h"

// The scheme's desktop entry: "velto-<scheme>.desktop" in <data folder>/applications. Its Exec line
// quotes the program as the desktop entry format asks (double quotes, with ", `, $ and \ escaped by
// a backslash) and ends with %u, the link.

namespace velto::platform {
namespace {

OsError os_error(int code, std::string_view what) {
    return {static_cast<std::int32_t>(code), fmt::format("{}: {}", what, std::strerror(code))};
}

std::expected<std::filesystem::path, OsError> entry_path(std::string_view scheme, const Environment& env) {
    if (!is_registrable_scheme(scheme)) return std::unexpected(os_error(EINVAL, "not a link scheme"));
    auto data = local_app_data(env);
    if (!data) return std::unexpected(OsError{ENOENT, data.error()});
    return *data / "applications" / fmt::format("velto-{}.desktop", scheme);
}

std::string exec_line(const std::filesystem::path& program) {
    std::string quoted = "\"";
    for (char c : program.string()) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "\" %u";
}

std::string entry_text(std::string_view scheme, const std::filesystem::path& program) {
    return fmt::format(
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=velto\n"
        "Comment=Opens {0} links in velto\n"
        "Exec={1}\n"
        "MimeType=x-scheme-handler/{0};\n"
        "NoDisplay=true\n"
        "Terminal=false\n",
        scheme, exec_line(program));
}

// The file's text; none when it does not exist.
std::expected<std::optional<std::string>, OsError> read_entry(const std::filesystem::path& path) {
    // A plain file of a desktop entry's size: a FIFO, a device or a link there is not read.
    constexpr std::uint64_t kMaxEntryBytes = 1u << 20;
    auto text = read_whole(path, kMaxEntryBytes);
    if (!text) {
        if (text.error() == std::errc::no_such_file_or_directory) return std::nullopt;
        return std::unexpected(os_error(text.error().value(), "the desktop entry cannot be read"));
    }
    return std::optional<std::string>(std::move(*text));
}

}  // namespace

std::expected<SchemeRegistration, OsError> register_link_scheme(std::string_view scheme,
                                                                const std::filesystem::path& program,
                                                                const Environment& env) {
    auto path = entry_path(scheme, env);
    if (!path) return std::unexpected(path.error());
    const std::string wanted = entry_text(scheme, program);
    auto current = read_entry(*path);
    if (current && *current == wanted) return SchemeRegistration::Unchanged;

    std::error_code ec;
    ec = platform::create_folders(path->parent_path());
    if (ec) return std::unexpected(os_error(ec.value(), "the applications folder cannot be made"));
    // A temporary name made new in the same folder, flushed, then the final name.
    if (auto failed = write_replacing(*path, wanted, 0644))
        return std::unexpected(os_error(failed.value(), "the desktop entry cannot be written"));
    return SchemeRegistration::Written;
}

std::expected<std::optional<std::string>, OsError> registered_link_command(std::string_view scheme,
                                                                           const Environment& env) {
    auto path = entry_path(scheme, env);
    if (!path) return std::unexpected(path.error());
    auto text = read_entry(*path);
    if (!text) return std::unexpected(text.error());
    if (!*text) return std::nullopt;
    const std::string mime = fmt::format("MimeType=x-scheme-handler/{};", scheme);
    std::optional<std::string> exec;
    bool handles = false;
    std::istringstream lines(**text);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("Exec=")) exec = line.substr(5);
        if (line == mime) handles = true;
    }
    if (!handles) return std::nullopt;
    return exec;
}

}  // namespace velto::platform
