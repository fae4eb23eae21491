#pragma once
// The person's own proxy switch in the system's Internet settings. One short registry read; no
// locks, nothing kept.
#include <string_view>

namespace velto::platform {

// The key under the current user's hive that holds the switch, and the switch's value name.
inline constexpr std::wstring_view kInternetSettingsKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
inline constexpr std::string_view kProxyEnableValue = "ProxyEnable";

// True only when the switch is the number 1. A missing key or value, another number, a value of
// another type and any read error count as no; a system without such settings always answers no.
bool system_proxy_switch_on();

}  // namespace velto::platform
