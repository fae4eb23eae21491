#include "platform/startup_entries.h"

#include <windows.h>

#include <cstring>
#include <utility>
#include <vector>

#include "platform/windows/registry.h"
#include "platform/windows/wide_text.h"

// The start-up entries in the registry: the Run values of the current user and of all users, and
// the current user's StartupApproved\Run value that Task Manager's start-up list keeps. Reads open
// their key for reading and never make it; the current user's Run key is made when a write needs
// it, while the approval key and the all-users key are only ever opened, never made.

namespace velto::platform {
namespace {

constexpr const wchar_t* kRunKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* kApprovalKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

HKEY root_of(RunScope scope) { return scope == RunScope::CurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE; }

class RegistryStartupEntries final : public StartupEntries {
public:
    std::expected<std::optional<std::string>, OsError> read_run(RunScope scope, std::string_view name) const override {
        auto raw = read_registry_value(root_of(scope), kRunKey, name);
        if (!raw) return std::unexpected(raw.error());
        if (!*raw) return std::nullopt;
        auto text = registry_text(**raw);
        if (!text) return std::unexpected(text.error());
        return std::optional<std::string>(std::move(*text));
    }

    std::expected<void, OsError> write_run(std::string_view name, std::string_view command_line) override {
        RegistryKey key;
        LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr,
                                         key.put(), nullptr);
        if (status != ERROR_SUCCESS) return std::unexpected(registry_error(status));
        const std::wstring value = to_wide(command_line);
        status =
            RegSetValueExW(key.get(), to_wide(name).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                           static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
        if (status != ERROR_SUCCESS) return std::unexpected(registry_error(status));
        return {};
    }

    std::expected<void, OsError> delete_run(RunScope scope, std::string_view name) override {
        RegistryKey key;
        LSTATUS status = RegOpenKeyExW(root_of(scope), kRunKey, 0, KEY_SET_VALUE, key.put());
        if (registry_absent(status)) return {};
        if (status != ERROR_SUCCESS) return std::unexpected(registry_error(status));
        status = RegDeleteValueW(key.get(), to_wide(name).c_str());
        if (status != ERROR_SUCCESS && !registry_absent(status)) return std::unexpected(registry_error(status));
        return {};
    }

    std::expected<std::optional<std::string>, OsError> read_approval(std::string_view name) const override {
        auto raw = read_registry_value(HKEY_CURRENT_USER, kApprovalKey, name);
        if (!raw) return std::unexpected(raw.error());
        if (!*raw) return std::nullopt;
        const auto& bytes = (*raw)->second;
        return std::optional<std::string>(std::string(bytes.begin(), bytes.end()));
    }

    std::expected<ApprovalList, OsError> write_approval(std::string_view name, std::string_view bytes) override {
        RegistryKey key;
        LSTATUS status = RegOpenKeyExW(HKEY_CURRENT_USER, kApprovalKey, 0, KEY_SET_VALUE, key.put());
        if (registry_absent(status)) return ApprovalList::Missing;
        if (status != ERROR_SUCCESS) return std::unexpected(registry_error(status));
        status = RegSetValueExW(key.get(), to_wide(name).c_str(), 0, REG_BINARY,
                                reinterpret_cast<const BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()));
        if (status != ERROR_SUCCESS) return std::unexpected(registry_error(status));
        return ApprovalList::Written;
    }
};

}  // namespace

StartupEntries& system_startup_entries() {
    // Never destroyed: tasks still running while the process ends may use it.
    static auto* entries = new RegistryStartupEntries();
    return *entries;
}

}  // namespace velto::platform
