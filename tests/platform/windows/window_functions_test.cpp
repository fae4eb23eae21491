// The window functions and the full-screen check on the system itself.
#include <windows.h>

#include <gtest/gtest.h>

#include "platform/full_screen.h"
#include "platform/windows/native_window.h"

namespace velto::platform {
namespace {

TEST(WindowsWindowFunctions, NullWindowsAndColours) {
    EXPECT_TRUE(title_bar::set_colours(nullptr, {0x0A0B0D, 0xFFFFFF, 0x123456}).empty());
    EXPECT_EQ(make_window_non_activating(nullptr), NonActivating::NullWindow);
    EXPECT_EQ(colour_ref(0x123456), COLORREF{0x00563412});
}

TEST(WindowsWindowFunctions, AToolWindowThatNeverTakesTheFocus) {
    HWND window = CreateWindowExW(0, L"STATIC", L"velto test", WS_POPUP, 0, 0, 200, 40, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    // Wine without a display makes no windows.
    if (!window) GTEST_SKIP() << "no window can be made here (error " << GetLastError() << ")";
    EXPECT_EQ(make_window_non_activating(window), NonActivating::Made);
    const LONG_PTR style = GetWindowLongPtrW(window, GWL_EXSTYLE);
    EXPECT_EQ(style & (WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW), WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW);
    EXPECT_EQ(make_window_non_activating(window), NonActivating::AlreadySo);
    // Each refused colour is reported, and all three are tried.
    for (const auto& refused : title_bar::set_colours(window, {0x0A0B0D, 0xFFFFFF, 0x0A0B0D}))
        EXPECT_TRUE(refused.attribute == kCaptionColour || refused.attribute == kTextColour ||
                    refused.attribute == kBorderColour);
    DestroyWindow(window);
}

TEST(WindowsWindowFunctions, AFloatingWindowLetsTheMouseThroughAndTakesItBack) {
    EXPECT_FALSE(set_mouse_transparent(nullptr, true));
    HWND window = CreateWindowExW(WS_EX_TOPMOST | WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW, L"STATIC", L"velto pill",
                                  WS_POPUP, 0, 0, 480, 180, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!window) GTEST_SKIP() << "no window can be made here (error " << GetLastError() << ")";
    make_see_through(window);
    EXPECT_NE(GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_LAYERED, 0);
    EXPECT_FALSE(mouse_transparent(window));
    EXPECT_TRUE(set_mouse_transparent(window, true));
    EXPECT_EQ(GetWindowLongPtrW(window, GWL_EXSTYLE) & (WS_EX_LAYERED | WS_EX_TRANSPARENT),
              WS_EX_LAYERED | WS_EX_TRANSPARENT);
    EXPECT_TRUE(set_mouse_transparent(window, false));
    EXPECT_FALSE(mouse_transparent(window));
    EXPECT_EQ(GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TRANSPARENT, 0);
    DestroyWindow(window);
}

TEST(WindowsWindowFunctions, TheCursorAndTheMonitorsWithTheirScale) {
    const auto monitors = monitors_with_scale();
    ASSERT_TRUE(monitors) << monitors.error();
    if (monitors->empty()) GTEST_SKIP() << "no monitor here";
    for (const auto& m : *monitors) {
        EXPECT_GT(m.bounds.width, 0u);
        EXPECT_LE(m.work.width, m.bounds.width);
        EXPECT_LE(m.work.height, m.bounds.height);
        EXPECT_GE(m.scale, 1.0);
    }
    const auto& first = monitors->front().bounds;
    const POINT target{first.x + 37, first.y + 23};
    if (!SetCursorPos(target.x, target.y)) GTEST_SKIP() << "the cursor cannot be moved here";
    const auto at = cursor_position();
    ASSERT_TRUE(at) << at.error();
    EXPECT_EQ(*at, (WindowPoint{target.x, target.y}));
    EXPECT_EQ(scale_at(target), monitors->front().scale);
}

TEST(WindowsFullScreen, TheSystemIsAskedWithoutFailing) {
    const FrontWindowFacts facts = front_window_facts();
    EXPECT_LE(facts.state, 7u);
    if (facts.monitor) {
        EXPECT_TRUE(facts.window.has_value()) << "a monitor only with the window's rectangle";
    }
    // Whatever the system says, the decision follows the table.
    const auto inputs = full_screen_inputs(facts, std::nullopt);
    EXPECT_EQ(is_full_screen(inputs),
              inputs.covers && !inputs.own && !inputs.shell && inputs.state >= 2 && inputs.state <= 4);
    // The decision table itself, as the Windows build computes it.
    const ScreenRect primary{0, 0, 1920, 1080};
    EXPECT_TRUE(is_full_screen(full_screen_inputs({4, false, false, primary, primary}, ScreenPoint{10, 10})));
    EXPECT_FALSE(is_full_screen(full_screen_inputs({4, false, false, primary, primary}, ScreenPoint{1920, 10})));
    EXPECT_FALSE(is_full_screen(full_screen_inputs({5, false, false, primary, primary}, std::nullopt)));
    EXPECT_FALSE(
        is_full_screen(full_screen_inputs({2, false, false, ScreenRect{-8, -8, 1928, 1040}, primary}, std::nullopt)));
}

}  // namespace
}  // namespace velto::platform
