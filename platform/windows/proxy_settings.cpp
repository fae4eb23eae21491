/*
 * Reads the current user's proxy switch from the registry; a failed read, an absent value, another
 * type or size, and any number but 1 count as off.
 */
#include "platform/proxy_settings.h"

#include <cstring>

#include "platform/windows/registry.h"

namespace velto::platform {

bool system_proxy_switch_on() {
    const auto raw = read_registry_value(HKEY_CURRENT_USER, std::wstring(kInternetSettingsKey), kProxyEnableValue);
    if (!raw || !*raw) return false;
    const auto& [type, bytes] = **raw;
    if (type != REG_DWORD || bytes.size() != sizeof(DWORD)) return false;
    DWORD value = 0;
    std::memcpy(&value, bytes.data(), sizeof value);
    return value == 1;
}

}  // namespace velto::platform
