/*
 * Reads registry values in two stages: raw bytes with their type, then, for text, a strict
 * conversion to UTF-8. Every lookup sorts its status the same way: absence becomes an empty
 * optional, other failures an OsError.
 */
#include "platform/windows/registry.h"

#include <cstring>

#include "platform/windows/wide_text.h"

namespace velto::platform {

OsError registry_error(LSTATUS status) {
    // Status 2 (file not found), for example, becomes the HRESULT 0x80070002, which is negative as
    // a signed 32-bit number.
    const auto code = static_cast<DWORD>(status);
    return {static_cast<std::int32_t>(HRESULT_FROM_WIN32(code)), system_error_text(code)};
}

bool registry_absent(LSTATUS status) { return status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND; }

std::expected<std::optional<RawValue>, OsError> read_registry_value(HKEY root, const std::wstring& path,
                                                                    std::string_view name) {
    RegistryKey key;
    const LSTATUS status = RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, key.put());
    if (registry_absent(status)) return std::nullopt;
    if (status != ERROR_SUCCESS) return std::unexpected(registry_error(status));
    return read_registry_value(key.get(), name);
}

std::expected<std::optional<RawValue>, OsError> read_registry_value(HKEY key, std::string_view name) {
    const std::wstring value_name = to_wide(name);
    // Asks for the size, then reads; another process may change the value between the two calls,
    // so a value that outgrew the buffer is measured again.
    for (;;) {
        DWORD type = 0;
        DWORD size = 0;
        LSTATUS status = RegQueryValueExW(key, value_name.c_str(), nullptr, &type, nullptr, &size);
        if (registry_absent(status)) return std::nullopt;
        if (status != ERROR_SUCCESS) return std::unexpected(registry_error(status));
        std::vector<BYTE> bytes(size);
        status = RegQueryValueExW(key, value_name.c_str(), nullptr, &type, bytes.data(), &size);
        if (status == ERROR_MORE_DATA) continue;  // it grew in between
        if (registry_absent(status)) return std::nullopt;
        if (status != ERROR_SUCCESS) return std::unexpected(registry_error(status));
        // The value may also have shrunk since it was measured; the second call's size is the true
        // one.
        bytes.resize(size);
        return RawValue{type, std::move(bytes)};
    }
}

std::expected<std::string, OsError> registry_text(const RawValue& value) {
    const auto& [type, bytes] = value;
    // An odd byte count can't be whole UTF-16 units. Four bytes 41 00 00 00 give two units, and
    // dropping the NUL leaves "A".
    if ((type != REG_SZ && type != REG_EXPAND_SZ) || bytes.size() % 2 != 0)
        return std::unexpected(registry_error(ERROR_INVALID_DATA));
    std::wstring wide(bytes.size() / 2, L'\0');
    std::memcpy(wide.data(), bytes.data(), bytes.size());
    while (!wide.empty() && wide.back() == L'\0') wide.pop_back();
    // Returned early because WideCharToMultiByte fails on a length of 0, which would turn empty
    // text into an error.
    if (wide.empty()) return std::string();
    // Only a check, with no output buffer: WC_ERR_INVALID_CHARS makes it fail on an unpaired
    // surrogate.
    const int n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), static_cast<int>(wide.size()),
                                      nullptr, 0, nullptr, nullptr);
    if (n <= 0) return std::unexpected(registry_error(ERROR_NO_UNICODE_TRANSLATION));
    return to_utf8(wide);
}

}  // namespace velto::platform
