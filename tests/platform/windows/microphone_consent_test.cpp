#include "platform/microphone_consent.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "platform/windows/wide_text.h"

namespace velto::platform {
namespace {

const std::wstring kStore = to_wide(kMicrophoneConsentKey);

// The consent store as the test writes it; removed again at the end of each test.
class WindowsMicrophoneConsent : public ::testing::Test {
protected:
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    static void clear() {
        RegDeleteTreeW(HKEY_CURRENT_USER, kStore.c_str());
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, kStore.c_str());
    }
    static HKEY make(HKEY root, const std::wstring& path) {
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        return key;
    }
    static void set_switch(HKEY root, const std::wstring& path, const std::optional<std::wstring>& value) {
        if (!value) {
            HKEY key = nullptr;
            if (RegOpenKeyExW(root, path.c_str(), 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
                RegDeleteValueW(key, L"Value");
                RegCloseKey(key);
            }
            return;
        }
        HKEY key = make(root, path);
        RegSetValueExW(key, L"Value", 0, REG_SZ, reinterpret_cast<const BYTE*>(value->c_str()),
                       static_cast<DWORD>((value->size() + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
    }
    static void set_times(const std::wstring& path, std::optional<std::uint64_t> start,
                          std::optional<std::uint64_t> stop) {
        HKEY key = make(HKEY_CURRENT_USER, path);
        for (const auto& [name, value] : {std::pair{L"LastUsedTimeStart", start}, std::pair{L"LastUsedTimeStop", stop}})
            if (value)
                RegSetValueExW(key, name, 0, REG_QWORD, reinterpret_cast<const BYTE*>(&*value), sizeof(std::uint64_t));
        RegCloseKey(key);
    }
};

TEST_F(WindowsMicrophoneConsent, PrivacyFromTheFourPlaces) {
    const auto own = own_consent_name();
    ASSERT_TRUE(own.has_value());
    EXPECT_NE(own->find("#velto_windows_platform_tests.exe"), std::string::npos) << *own;
    EXPECT_EQ(own->find('\\'), std::string::npos);

    const std::wstring desktop = kStore + L"\\NonPackaged";
    const std::wstring mine = desktop + L"\\" + to_wide(*own);
    using P = MicrophonePrivacy;
    const std::optional<std::wstring> none;
    const struct {
        std::optional<std::wstring> machine, user, programs, self;
        P answer;
    } cases[] = {
        {none, none, none, none, P::Unknown},
        {none, L"Allow", none, none, P::Allowed},
        {L"Deny", L"Allow", none, none, P::Denied},
        {L"Allow", L" allow ", L"ALLOW", L"Allow", P::Allowed},
        {L"Allow", L"Allow", L"Prompt", none, P::Unknown},
        {L"Allow", L"Allow", L"Allow", L"Deny", P::Denied},
    };
    for (const auto& c : cases) {
        set_switch(HKEY_LOCAL_MACHINE, kStore, c.machine);
        set_switch(HKEY_CURRENT_USER, kStore, c.user);
        set_switch(HKEY_CURRENT_USER, desktop, c.programs);
        set_switch(HKEY_CURRENT_USER, mine, c.self);
        EXPECT_EQ(microphone_privacy(), c.answer)
            << to_utf8(c.machine.value_or(L"-")) << " " << to_utf8(c.user.value_or(L"-")) << " "
            << to_utf8(c.programs.value_or(L"-")) << " " << to_utf8(c.self.value_or(L"-"));
    }

    // A switch that is not text counts as absent.
    clear();
    HKEY key = make(HKEY_CURRENT_USER, kStore);
    const DWORD number = 1;
    RegSetValueExW(key, L"Value", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
    RegCloseKey(key);
    EXPECT_EQ(microphone_privacy(), P::Unknown);
}

TEST_F(WindowsMicrophoneConsent, ProgramsUsingTheMicrophoneNow) {
    EXPECT_TRUE(microphone_apps_in_use().empty()) << "no store";
    const std::wstring desktop = kStore + L"\\NonPackaged";
    set_times(desktop + L"\\C:#Program Files#Zoom#zoom.exe", 133500000000000000ull, 0);
    set_times(desktop + L"\\C:#Tools#done.exe", 133500000000000000ull, 133500000000000100ull);
    set_times(kStore + L"\\Microsoft.WindowsCamera_8wekyb3d8bbwe", 133400000000000000ull, 0);
    set_times(kStore + L"\\Microsoft.NoStop_8wekyb3d8bbwe", 133400000000000000ull, std::nullopt);
    set_times(kStore + L"\\Microsoft.NeverUsed_8wekyb3d8bbwe", 0, 0);

    EXPECT_EQ(microphone_apps_in_use(),
              (std::vector<MicrophoneUse>{{"Microsoft.WindowsCamera_8wekyb3d8bbwe", 133400000000000000ull},
                                          {"C:#Program Files#Zoom#zoom.exe", 133500000000000000ull}}));

    // Once the system writes a stop time the program is no longer listed.
    set_times(desktop + L"\\C:#Program Files#Zoom#zoom.exe", 133500000000000000ull, 133500000000000200ull);
    EXPECT_EQ(microphone_apps_in_use().size(), 1u);

    // This program's own entry is listed under the very name own_consent_name() gives, so that the
    // call offers can leave it out; a packaged call application keeps its family name.
    const auto own = own_consent_name();
    ASSERT_TRUE(own.has_value());
    set_times(desktop + L"\\" + to_wide(*own), 133600000000000000ull, 0);
    set_times(kStore + L"\\MSTeams_8wekyb3d8bbwe", 133600000000000001ull, 0);
    EXPECT_EQ(microphone_apps_in_use(),
              (std::vector<MicrophoneUse>{{"Microsoft.WindowsCamera_8wekyb3d8bbwe", 133400000000000000ull},
                                          {"MSTeams_8wekyb3d8bbwe", 133600000000000001ull},
                                          {*own, 133600000000000000ull}}));
}

}  // namespace
}  // namespace velto::platform
