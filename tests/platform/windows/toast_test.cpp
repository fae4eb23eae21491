#include "platform/toast.h"

#include <windows.h>
#include <objbase.h>
#include <shobjidl.h>

#include <gtest/gtest.h>

#include "platform/windows/wide_text.h"

namespace velto::platform {
namespace {

TEST(WindowsToast, ShowingAndAskingSayWhatTheSystemAnswered) {
    // Wine has no toast platform: the calls come back with the system's text instead of failing
    // silently; a system that has one shows the toast and says whether the program may notify.
    const ToastDocument toast{std::string(kFallbackToastIdentity), group_for("user-1"),
                              plain_toast_xml("Tom & \"Jerry\" <3", "body"), GroupRequired::Yes};
    const auto shown = show_toast_document(toast);
    if (!shown) {
        EXPECT_FALSE(shown.error().empty());
    }
    const auto permission = notify_permission(kFallbackToastIdentity);
    if (!permission) {
        EXPECT_FALSE(permission.error().empty());
    }
    const auto removed = remove_toast_group(kFallbackToastIdentity, group_for("user-1"));
    if (!removed) {
        EXPECT_FALSE(removed.error().empty());
    }
    EXPECT_TRUE(shown_toasts().empty()) << "Windows keeps no record of its own";
}

TEST(WindowsToast, TheOwnIdentityIsRegisteredForThisUser) {
    const std::string identity = "com.velto.windows.test";
    ASSERT_TRUE(register_toast_identity(identity, "velto").has_value());
    const std::wstring path = L"Software\\Classes\\AppUserModelId\\" + to_wide(identity);
    wchar_t name[32] = {};
    DWORD size = sizeof name;
    ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, path.c_str(), L"DisplayName", RRF_RT_REG_SZ, nullptr, name, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(std::wstring(name), L"velto");
    PWSTR current = nullptr;
    if (SUCCEEDED(GetCurrentProcessExplicitAppUserModelID(&current))) {
        EXPECT_EQ(to_utf8(current), identity);
        CoTaskMemFree(current);
    }
    RegDeleteTreeW(HKEY_CURRENT_USER, path.c_str());
}

}  // namespace
}  // namespace velto::platform
