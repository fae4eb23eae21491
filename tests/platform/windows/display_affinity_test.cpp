/*
 * Checks that a window can be hidden from screen capture and shown to it again, along with the
 * build number and the monitors' work areas. Refusals are an accepted outcome for the window test
 * as long as they carry a code and a text, so a pass there does not prove that the system applied
 * the protection.
 */
#include "platform/display_affinity.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "platform/windows/native_window.h"

namespace velto::platform {
namespace {

TEST(WindowsDisplayAffinity, TheBuildNumberIsReadFromTheRegistry) {
    const auto build = read_windows_build();
    ASSERT_TRUE(build.has_value()) << build.error();
    // The prefix claims Windows 10 or later.
    EXPECT_GE(*build, 10240u);
}

TEST(WindowsDisplayAffinity, ANullHandleIsRefused) {
    const auto refused = exclude_from_capture(nullptr, CaptureProtection::Excluded);
    ASSERT_FALSE(refused.has_value());
    // E_HANDLE is 0x80070006, negative as a signed 32-bit number, hence the cast to the type
    // compared.
    EXPECT_EQ(refused.error().code, static_cast<std::int32_t>(E_HANDLE));
}

TEST(WindowsDisplayAffinity, AWindowIsExcludedAndCapturableAgain) {
    HWND window = CreateWindowExW(0, L"STATIC", L"velto test", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    // Wine without a display makes no windows.
    if (!window) GTEST_SKIP() << "no window can be made here (error " << GetLastError() << ")";
    // Excluded comes first so that Capturable has a setting to undo.
    for (auto protection : {CaptureProtection::Excluded, CaptureProtection::Capturable}) {
        const auto set = exclude_from_capture(window, protection);
        if (!set) {
            // A system that refuses says why, with its code.
            EXPECT_NE(set.error().code, 0);
            EXPECT_FALSE(set.error().text.empty());
            continue;
        }
        // Starts at a value that is neither expected result; WDA_NONE is 0, so a zero start could
        // pass without the system writing anything.
        DWORD affinity = 0xff;
        ASSERT_TRUE(GetWindowDisplayAffinity(window, &affinity));
        EXPECT_EQ(affinity,
                  protection == CaptureProtection::Excluded ? DWORD{WDA_EXCLUDEFROMCAPTURE} : DWORD{WDA_NONE});
    }
    DestroyWindow(window);
}

TEST(WindowsDisplayAffinity, MonitorWorkAreasAreListed) {
    const auto areas = monitor_work_areas();
    ASSERT_TRUE(areas.has_value()) << areas.error();
    EXPECT_FALSE(areas->empty());
    for (const auto& a : *areas) {
        EXPECT_GT(a.width, 0u);
        EXPECT_GT(a.height, 0u);
    }
}

}  // namespace
}  // namespace velto::platform
