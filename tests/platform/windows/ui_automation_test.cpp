// UI Automation on the system itself. Wine offers the automation object but no provider for a
// focused control of another program, so what can be seen here is that a read never fails or hangs
// and that a focused window is reported only with its handle.
#include <windows.h>

#include <chrono>

#include <gtest/gtest.h>

#include "platform/ui_automation.h"

namespace velto::platform {
namespace {

TEST(WindowsUiAutomation, AReadOfTheFocusedControlNeverFails) {
    const auto start = std::chrono::steady_clock::now();
    const FocusedText text = system_ui_automation().read_focused_text();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    // Nothing here is a password box; a class name, when given, is never empty.
    EXPECT_FALSE(text.password_field);
    if (text.class_name) {
        EXPECT_FALSE(text.class_name->empty());
    }
    // A second read on the same thread works as the first (the apartment was left again).
    EXPECT_EQ(system_ui_automation().read_focused_text().password_field, false);
}

TEST(WindowsUiAutomation, TheFocusedWindowIsKnownOnlyWithAHandle) {
    const FocusedWindow focus = system_ui_automation().focused_window();
    if (focus.known)
        EXPECT_NE(focus.window, 0u);
    else
        EXPECT_EQ(focus, FocusedWindow{});
}

}  // namespace
}  // namespace velto::platform
