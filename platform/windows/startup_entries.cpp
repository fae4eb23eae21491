#include "platform/startup_entries.h"

#include <windows.h>

#include <cstring>
#include <utility>
#include <vector>

#include "platform/windows/wide_text.h"

// The start-up entries in the registry: the Run values of the current user and of all users, and
// the current user's StartupApproved\Run value that Task Manager's start-up list keeps. Reads open
// their key for reading and never make it; the current user's Run key is made when a write needs
// it, while the approval key and the all-users key are only ever opened, never made.

namespace velto::platform {
namespace {

constexpr const wchar_t* kRunKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* kApprovalKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

OsError os_error(LSTATUS status) {
    const auto code = static_cast<DWORD>(status);
    return {static_cast<std::int32_t>(HRESULT_FROM_WIN32(code)), system_error_text(code)};
}

bool absent(LSTATUS status) { return status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND; }

HKEY root_of(RunScope scope) { return scope == RunScope::CurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE; }

class Key {
public:
    Key() = default;
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    ~Key() {
        if (key_) RegCloseKey(key_);
    }
    HKEY* put() { return &key_; }
    HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

// The value's raw bytes and type, or none when the key or the value is absent.
std::expected<std::optional<std::pair<DWORD, std::vector<BYTE>>>, OsError> read_raw(HKEY root, const wchar_t* path,
                                                                                    std::string_view name) {
    Key key;
    LSTATUS status = RegOpenKeyExW(root, path, 0, KEY_READ, key.put());
    if (absent(status)) return std::nullopt;
    if (status != ERROR_SUCCESS) return std::unexpected(os_error(status));
    const std::wstring value_name = to_wide(name);
    for (;;) {
        DWORD type = 0;
        DWORD size = 0;
        status = RegQueryValueExW(key.get(), value_name.c_str(), nullptr, &type, nullptr, &size);
        if (absent(status)) return std::nullopt;
        if (status != ERROR_SUCCESS) return std::unexpected(os_error(status));
        std::vector<BYTE> bytes(size);
        status = RegQueryValueExW(key.get(), value_name.c_str(), nullptr, &type, bytes.data(), &size);
        if (status == ERROR_MORE_DATA) continue;  // it grew in between
        if (absent(status)) return std::nullopt;
        if (status != ERROR_SUCCESS) return std::unexpected(os_error(status));
        bytes.resize(size);
        return std::pair{type, std::move(bytes)};
    }
}

// Text values only (REG_SZ or REG_EXPAND_SZ, never expanded), valid UTF-16, trailing NULs dropped.
std::expected<std::string, OsError> text_of(DWORD type, const std::vector<BYTE>& bytes) {
    if ((type != REG_SZ && type != REG_EXPAND_SZ) || bytes.size() % 2 != 0)
        return std::unexpected(os_error(ERROR_INVALID_DATA));
    std::wstring wide(bytes.size() / 2, L'\0');
    std::memcpy(wide.data(), bytes.data(), bytes.size());
    while (!wide.empty() && wide.back() == L'\0') wide.pop_back();
    if (wide.empty()) return std::string();
    const int n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), static_cast<int>(wide.size()),
                                      nullptr, 0, nullptr, nullptr);
    if (n <= 0) return std::unexpected(os_error(ERROR_NO_UNICODE_TRANSLATION));
    return to_utf8(wide);
}

class RegistryStartupEntries final : public StartupEntries {
public:
    std::expected<std::optional<std::string>, OsError> read_run(RunScope scope, std::string_view name) const override {
        auto raw = read_raw(root_of(scope), kRunKey, name);
        if (!raw) return std::unexpected(raw.error());
        if (!*raw) return std::nullopt;
        auto text = text_of((*raw)->first, (*raw)->second);
        if (!text) return std::unexpected(text.error());
        return std::optional<std::string>(std::move(*text));
    }

    std::expected<void, OsError> write_run(std::string_view name, std::string_view command_line) override {
        Key key;
        LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr,
                                         key.put(), nullptr);
        if (status != ERROR_SUCCESS) return std::unexpected(os_error(status));
        const std::wstring value = to_wide(command_line);
        status =
            RegSetValueExW(key.get(), to_wide(name).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                           static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
        if (status != ERROR_SUCCESS) return std::unexpected(os_error(status));
        return {};
    }

    std::expected<void, OsError> delete_run(RunScope scope, std::string_view name) override {
        Key key;
        LSTATUS status = RegOpenKeyExW(root_of(scope), kRunKey, 0, KEY_SET_VALUE, key.put());
        if (absent(status)) return {};
        if (status != ERROR_SUCCESS) return std::unexpected(os_error(status));
        status = RegDeleteValueW(key.get(), to_wide(name).c_str());
        if (status != ERROR_SUCCESS && !absent(status)) return std::unexpected(os_error(status));
        return {};
    }

    std::expected<std::optional<std::string>, OsError> read_approval(std::string_view name) const override {
        auto raw = read_raw(HKEY_CURRENT_USER, kApprovalKey, name);
        if (!raw) return std::unexpected(raw.error());
        if (!*raw) return std::nullopt;
        const auto& bytes = (*raw)->second;
        return std::optional<std::string>(std::string(bytes.begin(), bytes.end()));
    }

    std::expected<ApprovalList, OsError> write_approval(std::string_view name, std::string_view bytes) override {
        Key key;
        LSTATUS status = RegOpenKeyExW(HKEY_CURRENT_USER, kApprovalKey, 0, KEY_SET_VALUE, key.put());
        if (absent(status)) return ApprovalList::Missing;
        if (status != ERROR_SUCCESS) return std::unexpected(os_error(status));
        status = RegSetValueExW(key.get(), to_wide(name).c_str(), 0, REG_BINARY,
                                reinterpret_cast<const BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()));
        if (status != ERROR_SUCCESS) return std::unexpected(os_error(status));
        return ApprovalList::Written;
    }
};

}  // namespace

StartupEntries& system_startup_entries() {
    static RegistryStartupEntries entries;
    return entries;
}

}  // namespace velto::platform
