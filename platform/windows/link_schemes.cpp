#include "platform/link_schemes.h"

#include <windows.h>

#include "platform/windows/registry.h"
#include "platform/windows/wide_text.h"

// The scheme's per-user class key, Software\Classes\<scheme> under the current user:
//   (default)            "URL:<scheme>"
//   "URL Protocol"       "" (marks the class as a link scheme)
//   shell\open\command   (default) "<program>" "%1"
// Every value is read first; only a key that differs in any of them is written, all three values
// together.

namespace velto::platform {
namespace {

std::wstring class_key(std::string_view scheme) { return L"Software\\Classes\\" + to_wide(scheme); }
std::wstring command_key(std::string_view scheme) { return class_key(scheme) + L"\\shell\\open\\command"; }

std::string open_command(const std::filesystem::path& program) {
    return "\"" + to_utf8(program.wstring()) + "\" \"%1\"";
}

// A text value, none when absent or not text.
std::expected<std::optional<std::string>, OsError> read_text(const std::wstring& path, std::string_view name) {
    auto raw = read_registry_value(HKEY_CURRENT_USER, path, name);
    if (!raw) return std::unexpected(raw.error());
    if (!*raw) return std::nullopt;
    auto text = registry_text(**raw);
    if (!text) return std::nullopt;
    return std::optional<std::string>(std::move(*text));
}

std::expected<void, OsError> write_text(const std::wstring& path, std::string_view name, std::string_view value) {
    RegistryKey key;
    LSTATUS status =
        RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.put(), nullptr);
    if (status != ERROR_SUCCESS) return std::unexpected(registry_error(status));
    const std::wstring wide = to_wide(value);
    status = RegSetValueExW(key.get(), name.empty() ? nullptr : to_wide(name).c_str(), 0, REG_SZ,
                            reinterpret_cast<const BYTE*>(wide.c_str()),
                            static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t)));
    if (status != ERROR_SUCCESS) return std::unexpected(registry_error(status));
    return {};
}

}  // namespace

std::expected<SchemeRegistration, OsError> register_link_scheme(std::string_view scheme,
                                                                const std::filesystem::path& program,
                                                                const Environment&) {
    if (!is_registrable_scheme(scheme)) return std::unexpected(registry_error(ERROR_INVALID_NAME));
    const std::string description = "URL:" + std::string(scheme);
    const std::string command = open_command(program);
    auto name = read_text(class_key(scheme), "");
    auto marker = read_text(class_key(scheme), "URL Protocol");
    auto current = read_text(command_key(scheme), "");
    if (name && marker && current && *name == description && *marker == std::string() && *current == command)
        return SchemeRegistration::Unchanged;
    if (auto w = write_text(class_key(scheme), "", description); !w) return std::unexpected(w.error());
    if (auto w = write_text(class_key(scheme), "URL Protocol", ""); !w) return std::unexpected(w.error());
    if (auto w = write_text(command_key(scheme), "", command); !w) return std::unexpected(w.error());
    return SchemeRegistration::Written;
}

std::expected<std::optional<std::string>, OsError> registered_link_command(std::string_view scheme,
                                                                           const Environment&) {
    if (!is_registrable_scheme(scheme)) return std::unexpected(registry_error(ERROR_INVALID_NAME));
    auto marker = read_text(class_key(scheme), "URL Protocol");
    if (!marker) return std::unexpected(marker.error());
    if (!*marker) return std::nullopt;
    return read_text(command_key(scheme), "");
}

}  // namespace velto::platform
