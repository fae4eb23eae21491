/*
 * Writes the real ProxyEnable value of the current user, asks `system_proxy_switch_on` after each
 * write and compares. The fixture keeps the key open for the whole test and remembers the value
 * found before it. As the setting is shared by the user's programs, two runs at the same time
 * would disturb each other.
 */
#include "platform/proxy_settings.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace velto::platform {
namespace {

// The person's Internet settings key as the test writes it; the switch is removed at the end.
class WindowsProxySwitch : public ::testing::Test {
protected:
    // Creates the key where it is missing and opens it otherwise.
    void SetUp() override {
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, std::wstring(kInternetSettingsKey).c_str(), 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &key_, nullptr),
                  ERROR_SUCCESS);
        const DWORD size = sizeof before_;
        had_ = RegQueryValueExW(key_, L"ProxyEnable", nullptr, &before_type_, reinterpret_cast<BYTE*>(&before_),
                                const_cast<DWORD*>(&size)) == ERROR_SUCCESS;
    }
    // Deletes first, so a value that was absent before the test is absent again; one that was read
    // is written back with its own type.
    void TearDown() override {
        RegDeleteValueW(key_, L"ProxyEnable");
        if (had_)
            RegSetValueExW(key_, L"ProxyEnable", 0, before_type_, reinterpret_cast<const BYTE*>(&before_),
                           sizeof before_);
        RegCloseKey(key_);
    }
    HKEY key_ = nullptr;
    bool had_ = false;
    DWORD before_ = 0;
    DWORD before_type_ = REG_DWORD;
};

TEST_F(WindowsProxySwitch, OnlyTheNumberOneTurnsItOn) {
    struct Case {
        const char* what;
        std::optional<DWORD> number;
        const wchar_t* text;
        bool on;
    } cases[] = {
        {"1", 1, nullptr, true},
        {"0", 0, nullptr, false},
        {"2", 2, nullptr, false},
        {"the text 1", std::nullopt, L"1", false},
        {"absent", std::nullopt, nullptr, false},
    };
    for (const auto& c : cases) {
        // Each case starts without the value, so nothing carries over; "absent" then writes
        // nothing and `set` stays ERROR_SUCCESS.
        RegDeleteValueW(key_, L"ProxyEnable");
        LSTATUS set = ERROR_SUCCESS;
        if (c.number)
            set = RegSetValueExW(key_, L"ProxyEnable", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&*c.number),
                                 sizeof(DWORD));
        // The size counts the terminator: "1" takes 2 * 2 = 4 bytes, as many as a DWORD, so the
        // type has to tell them apart.
        if (c.text)
            set = RegSetValueExW(key_, L"ProxyEnable", 0, REG_SZ, reinterpret_cast<const BYTE*>(c.text),
                                 static_cast<DWORD>((wcslen(c.text) + 1) * sizeof(wchar_t)));
        ASSERT_EQ(set, ERROR_SUCCESS) << c.what;
        EXPECT_EQ(system_proxy_switch_on(), c.on) << c.what;
    }
}

}  // namespace
}  // namespace velto::platform
