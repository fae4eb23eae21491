#pragma once
// Deep links on Windows: a scheme (com.velto.dictation) registered for the current user, so that
// opening "com.velto.dictation://..." anywhere starts velto.exe with the link as its argument (and
// the single instance hands it to the running copy). Registry calls under HKCU; no locks.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/os_error.h"

namespace velto::platform {

// HKCU\Software\Classes\<scheme>: "URL:<scheme>" with "URL Protocol", and shell\open\command
// `"<program>" "%1"`. Written only where it differs, so that a start changes nothing that is right.
// A scheme that is not a URL scheme name (letters first, then letters, digits, "+", "-", ".") is refused.
std::expected<void, OsError> register_url_scheme(std::string_view scheme, const std::filesystem::path& program);

// The command a registered scheme starts; none when the scheme is not registered.
std::expected<std::optional<std::string>, OsError> url_scheme_command(std::string_view scheme);

}  // namespace velto::platform
