#pragma once
// Reading the registry: a key handle that closes itself, a value's raw bytes and type, and the strict
// reading of a text value. A missing key or value is absence, never an error. Short blocking system
// calls; no locks of ours.
#include <windows.h>

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/os_error.h"

namespace velto::platform {

class RegistryKey {
public:
    RegistryKey() = default;
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;
    ~RegistryKey() {
        if (key_) RegCloseKey(key_);
    }
    HKEY* put() { return &key_; }
    HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

// The failure as an OsError: the HRESULT of the Win32 status and the system's text.
OsError registry_error(LSTATUS status);
// The key or the value does not exist.
bool registry_absent(LSTATUS status);

using RawValue = std::pair<DWORD, std::vector<BYTE>>;
// The value's type and bytes, or none when the key or the value is absent.
std::expected<std::optional<RawValue>, OsError> read_registry_value(HKEY root, const std::wstring& path,
                                                                    std::string_view name);
// The same below an open key.
std::expected<std::optional<RawValue>, OsError> read_registry_value(HKEY key, std::string_view name);

// Text values only (REG_SZ or REG_EXPAND_SZ, never expanded), valid UTF-16, trailing NULs dropped.
std::expected<std::string, OsError> registry_text(const RawValue& value);

}  // namespace velto::platform
