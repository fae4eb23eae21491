#include "platform/microphone_consent.h"

#include <windows.h>

#include <cstring>

#include "platform/process_control.h"
#include "platform/windows/registry.h"
#include "platform/windows/wide_text.h"

// The capability consent store: the machine's and the person's switch under the store key, the
// desktop programs' switch under its NonPackaged sub-key, this program's own entry below that, and
// per program its LastUsedTimeStart and LastUsedTimeStop. Anything unreadable counts as absent.

namespace velto::platform {
namespace {

const std::wstring& store_key() {
    static const std::wstring key = to_wide(kMicrophoneConsentKey);
    return key;
}

std::wstring below(const std::wstring& key, std::string_view sub_key) { return key + L"\\" + to_wide(sub_key); }

// The "Value" switch as text; any failure or another type counts as absent.
std::optional<std::string> switch_at(HKEY root, const std::wstring& path) {
    auto raw = read_registry_value(root, path, "Value");
    if (!raw || !*raw) return std::nullopt;
    auto text = registry_text(**raw);
    if (!text) return std::nullopt;
    return std::move(*text);
}

std::optional<std::uint64_t> qword_at(HKEY key, std::string_view name) {
    auto raw = read_registry_value(key, name);
    if (!raw || !*raw || (*raw)->first != REG_QWORD || (*raw)->second.size() != sizeof(std::uint64_t))
        return std::nullopt;
    std::uint64_t value = 0;
    std::memcpy(&value, (*raw)->second.data(), sizeof value);
    return value;
}

// The programs below one key that use the microphone now, in the key's order.
void collect(HKEY key, std::vector<MicrophoneUse>& out) {
    DWORD count = 0;
    DWORD longest = 0;
    if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &count, &longest, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr) != ERROR_SUCCESS)
        return;
    std::wstring name(longest + 1, L'\0');
    for (DWORD i = 0; i < count; ++i) {
        DWORD size = static_cast<DWORD>(name.size());
        if (RegEnumKeyExW(key, i, name.data(), &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) return;
        const std::wstring wide(name.data(), size);
        if (!wide.empty() && WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(),
                                                 static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr) <= 0)
            return;  // not valid UTF-16
        const std::string text = to_utf8(wide);
        if (text == kNonPackagedKey) continue;
        RegistryKey program;
        if (RegOpenKeyExW(key, wide.c_str(), 0, KEY_READ, program.put()) != ERROR_SUCCESS) continue;
        const auto start = qword_at(program.get(), "LastUsedTimeStart");
        if (uses_microphone_now(start, qword_at(program.get(), "LastUsedTimeStop"))) out.push_back({text, *start});
    }
}

}  // namespace

std::optional<std::string> own_consent_name() {
    auto path = current_executable();
    if (!path) return std::nullopt;
    return consent_name_of(to_utf8(path->wstring()));
}

MicrophonePrivacy microphone_privacy() {
    const std::wstring desktop = below(store_key(), kNonPackagedKey);
    std::vector<std::optional<std::string>> switches{switch_at(HKEY_LOCAL_MACHINE, store_key()),
                                                     switch_at(HKEY_CURRENT_USER, store_key()),
                                                     switch_at(HKEY_CURRENT_USER, desktop)};
    if (const auto own = own_consent_name()) switches.push_back(switch_at(HKEY_CURRENT_USER, below(desktop, *own)));
    return privacy_from_switches(switches);
}

std::vector<MicrophoneUse> microphone_apps_in_use() {
    std::vector<MicrophoneUse> out;
    RegistryKey user;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, store_key().c_str(), 0, KEY_READ, user.put()) != ERROR_SUCCESS) return out;
    collect(user.get(), out);
    RegistryKey desktop;
    if (RegOpenKeyExW(user.get(), to_wide(kNonPackagedKey).c_str(), 0, KEY_READ, desktop.put()) == ERROR_SUCCESS)
        collect(desktop.get(), out);
    return out;
}

}  // namespace velto::platform
