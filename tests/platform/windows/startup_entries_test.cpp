#include "platform/startup_entries.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "platform/windows/wide_text.h"
#include "tests/platform/windows/run_name.h"

namespace velto::platform {
namespace {

const wchar_t* const kRun = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
const wchar_t* const kApproval = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
const std::string kTwelveEnabled("\x02\0\0\0\0\0\0\0\0\0\0\0", 12);

// The read's value; a failed read fails the test.
std::optional<std::string> ok(const std::expected<std::optional<std::string>, OsError>& read) {
    EXPECT_TRUE(read.has_value()) << (read ? std::string() : read.error().text);
    return read ? *read : std::optional<std::string>("<failed>");
}

// Each test works on a value name of its own and removes it again.
class WindowsStartupEntries : public ::testing::Test {
protected:
    void TearDown() override {
        for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) RegDeleteKeyValueW(root, kRun, wname.c_str());
        RegDeleteKeyValueW(HKEY_CURRENT_USER, kApproval, wname.c_str());
    }
    // The value exactly as the registry holds it: its type and as many UTF-16 units as its byte
    // count says (RegGetValueW would add a missing terminating NUL and hide it).
    std::pair<DWORD, std::wstring> raw(HKEY root, const wchar_t* key) {
        HKEY opened = nullptr;
        if (RegOpenKeyExW(root, key, 0, KEY_QUERY_VALUE, &opened) != ERROR_SUCCESS) return {REG_NONE, L""};
        DWORD type = 0;
        wchar_t buffer[512] = {};
        DWORD size = sizeof buffer;
        const LSTATUS rc =
            RegQueryValueExW(opened, wname.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
        RegCloseKey(opened);
        if (rc != ERROR_SUCCESS) return {REG_NONE, L""};
        return {type, std::wstring(buffer, size / sizeof(wchar_t))};
    }
    void set_raw(HKEY root, const wchar_t* key, DWORD type, const void* data, DWORD size) {
        ASSERT_EQ(RegSetKeyValueW(root, key, wname.c_str(), type, data, size), ERROR_SUCCESS);
    }

    StartupEntries& entries = system_startup_entries();
    std::string name = test::run_name("velto-test-");
    std::wstring wname = to_wide(name);
};

TEST_F(WindowsStartupEntries, RegisterRepairAndTurnOffLeaveTheRegistryAsWanted) {
    ASSERT_EQ(ok(entries.read_run(RunScope::CurrentUser, name)), std::nullopt);

    // Without Task Manager's list there is nothing to approve, and nothing is made.
    RegDeleteKeyW(HKEY_CURRENT_USER, kApproval);
    const std::string line = "\"C:\\Program Files\\Velto caf\xc3\xa9\\velto.exe\" --background";
    ASSERT_TRUE(entries.write_run(name, line).has_value());
    ASSERT_EQ(entries.write_approval(name, kTwelveEnabled), ApprovalList::Missing);
    HKEY probe = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kApproval, 0, KEY_READ, &probe), ERROR_FILE_NOT_FOUND);

    EXPECT_EQ(raw(HKEY_CURRENT_USER, kRun),
              (std::pair<DWORD, std::wstring>{REG_SZ, to_wide(line) + std::wstring(1, L'\0')}));
    EXPECT_EQ(ok(entries.read_run(RunScope::CurrentUser, name)), line);

    // With the list, the approval is the twelve bytes, read back as they are.
    HKEY made = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kApproval, 0, nullptr, 0, KEY_WRITE, nullptr, &made, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(made);
    EXPECT_EQ(ok(entries.read_approval(name)), std::nullopt);
    ASSERT_EQ(entries.write_approval(name, kTwelveEnabled), ApprovalList::Written);
    EXPECT_EQ(ok(entries.read_approval(name)), kTwelveEnabled);

    // Turning off deletes the Run value only; deleting again, or in a missing key, is no failure.
    ASSERT_TRUE(entries.delete_run(RunScope::CurrentUser, name).has_value());
    EXPECT_EQ(ok(entries.read_run(RunScope::CurrentUser, name)), std::nullopt);
    EXPECT_TRUE(entries.delete_run(RunScope::CurrentUser, name).has_value());
    EXPECT_EQ(ok(entries.read_approval(name)), kTwelveEnabled);
}

TEST_F(WindowsStartupEntries, ExpandableTextIsReadUnexpandedAndOtherValuesAreFailures) {
    const std::wstring expandable = L"%LOCALAPPDATA%\\velto.exe --background";
    set_raw(HKEY_CURRENT_USER, kRun, REG_EXPAND_SZ, expandable.c_str(),
            static_cast<DWORD>((expandable.size() + 1) * sizeof(wchar_t)));
    EXPECT_EQ(ok(entries.read_run(RunScope::CurrentUser, name)), "%LOCALAPPDATA%\\velto.exe --background");

    const DWORD number = 7;
    set_raw(HKEY_CURRENT_USER, kRun, REG_DWORD, &number, sizeof number);
    const auto not_text = entries.read_run(RunScope::CurrentUser, name);
    ASSERT_FALSE(not_text.has_value());
    EXPECT_EQ(not_text.error().code, static_cast<std::int32_t>(HRESULT_FROM_WIN32(ERROR_INVALID_DATA)));

    const wchar_t unpaired[] = {L'a', 0xD800, L'b', 0};
    set_raw(HKEY_CURRENT_USER, kRun, REG_SZ, unpaired, sizeof unpaired);
    EXPECT_FALSE(entries.read_run(RunScope::CurrentUser, name).has_value());
}

TEST_F(WindowsStartupEntries, AllUsersEntryIsReadAndDeletedButNeverWritten) {
    const std::wstring line = L"\"C:\\Velto\\velto.exe\" --background";
    set_raw(HKEY_LOCAL_MACHINE, kRun, REG_SZ, line.c_str(), static_cast<DWORD>((line.size() + 1) * sizeof(wchar_t)));
    EXPECT_EQ(ok(entries.read_run(RunScope::AllUsers, name)), "\"C:\\Velto\\velto.exe\" --background");
    EXPECT_EQ(ok(entries.read_run(RunScope::CurrentUser, name)), std::nullopt);
    ASSERT_TRUE(entries.delete_run(RunScope::AllUsers, name).has_value());
    EXPECT_EQ(ok(entries.read_run(RunScope::AllUsers, name)), std::nullopt);
}

}  // namespace
}  // namespace velto::platform
