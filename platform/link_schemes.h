#pragma once
// Registers the program for the current user as the opener of a link scheme, so that a link of it
// (the browser's sign-in callback "com.velto.dictation://...") starts the program with the link as
// its argument. On Windows: the per-user class key Software\Classes\<scheme>, marked as a URL
// protocol, whose open command is "<program>" "%1". On Linux: a desktop entry with the MIME type
// x-scheme-handler/<scheme> in the applications folder of the user's data folder (LOCALAPPDATA when
// set, as for the program's data, else $XDG_DATA_HOME, else ~/.local/share).
//
// What is there already is read first and left alone when it says the same, so a start writes only
// after a move of the program or a change by someone else. Short blocking registry or file work;
// no locks.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/environment.h"
#include "platform/os_error.h"

namespace velto::platform {

enum class SchemeRegistration { Unchanged, Written };

// Refuses a scheme that is not a letter followed by letters, digits, "+", "-" and ".".
std::expected<SchemeRegistration, OsError> register_link_scheme(std::string_view scheme,
                                                                const std::filesystem::path& program,
                                                                const Environment& env = system_environment());

// The command line registered for the scheme now (the open command, or the desktop entry's Exec
// line); none when the scheme is not registered for the user.
std::expected<std::optional<std::string>, OsError> registered_link_command(
    std::string_view scheme, const Environment& env = system_environment());

// Whether the text is a scheme this layer registers.
bool is_registrable_scheme(std::string_view scheme);

}  // namespace velto::platform
