/*
 * Writes and reads the per-user registry entries that make Windows start a program for a URL
 * scheme. Both public functions first pass the scheme through the name check, so a backslash in it
 * can never become part of a key path. Registration then goes through one compare-and-write helper
 * and stops at the first error; the lookup reads back only the command text.
 */
#include "platform/windows/url_scheme.h"

#include <windows.h>

#include <cctype>

#include "platform/windows/registry.h"
#include "platform/windows/wide_text.h"

namespace velto::platform {
namespace {

bool scheme_name(std::string_view scheme) {
    // The cast matters: isalpha has undefined behaviour for a negative char.
    if (scheme.empty() || !std::isalpha(static_cast<unsigned char>(scheme[0]))) return false;
    for (unsigned char c : scheme)
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
    return true;
}

std::wstring classes_key(std::string_view scheme) { return L"Software\\Classes\\" + to_wide(scheme); }

// Sets a text value under the key (made when missing) unless it holds that text already.
std::expected<void, OsError> ensure_text(const std::wstring& path, std::string_view name, const std::wstring& text) {
    const auto current = read_registry_value(HKEY_CURRENT_USER, path, name);
    // A failed read, a missing value and a value that is not text all fall through to the write.
    if (current && *current) {
        const auto value = registry_text(**current);
        if (value && to_wide(*value) == text) return {};
    }
    RegistryKey key;
    LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                     KEY_SET_VALUE, nullptr, key.put(), nullptr);
    if (status != ERROR_SUCCESS) return std::unexpected(registry_error(status));
    // An empty name stands for the key's default value, which the call below takes as a null name.
    const std::wstring value_name = to_wide(name);
    // The byte count includes the closing NUL.
    status = RegSetValueExW(key.get(), value_name.empty() ? nullptr : value_name.c_str(), 0, REG_SZ,
                            reinterpret_cast<const BYTE*>(text.c_str()),
                            static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    if (status != ERROR_SUCCESS) return std::unexpected(registry_error(status));
    return {};
}

}  // namespace

std::expected<void, OsError> register_url_scheme(std::string_view scheme, const std::filesystem::path& program) {
    if (!scheme_name(scheme))
        return std::unexpected(OsError{static_cast<std::int32_t>(E_INVALIDARG), "not a URL scheme name"});
    const std::wstring key = classes_key(scheme);
    if (auto ok = ensure_text(key, "", L"URL:" + to_wide(scheme)); !ok) return ok;
    if (auto ok = ensure_text(key, "URL Protocol", L""); !ok) return ok;
    // The quotes keep a path with spaces in one piece: C:\My Apps\v.exe becomes "C:\My Apps\v.exe"
    // "%1".
    return ensure_text(key + L"\\shell\\open\\command", "", L"\"" + program.wstring() + L"\" \"%1\"");
}

std::expected<std::optional<std::string>, OsError> url_scheme_command(std::string_view scheme) {
    // A malformed name counts as not registered here, while registration reports it as an error.
    if (!scheme_name(scheme)) return std::optional<std::string>();
    const auto value = read_registry_value(HKEY_CURRENT_USER, classes_key(scheme) + L"\\shell\\open\\command", "");
    if (!value) return std::unexpected(value.error());
    if (!*value) return std::optional<std::string>();
    auto text = registry_text(**value);
    if (!text) return std::unexpected(text.error());
    return std::optional<std::string>(std::move(*text));
}

}  // namespace velto::platform
