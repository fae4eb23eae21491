// velto's notice window on a monitor of other dots per inch: told of the change as Windows tells a
// per-monitor aware program (WM_DPICHANGED with the new dots per inch and a suggested rectangle), it
// moves where the system suggests and lays itself out anew at the new size, fonts included.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/windows/native_window.h"
#include "platform/windows/runtime_notice_window.h"

namespace velto::platform::test::dpi_layout_test {
namespace {

LONG width_of(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return r.right - r.left;
}

LONG font_height(HWND control) {
    LOGFONTW face{};
    const auto font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
    if (!font || !GetObjectW(font, sizeof face, &face)) return 0;
    return std::abs(face.lfHeight);
}

TEST(WindowsDpiLayout, TheNoticeMovesWhereSuggestedAndLaysItselfOutAtTheNewDotsPerInch) {
    RuntimeNoticeWindow notice;
    ASSERT_TRUE(notice.show("velto's windows cannot show their pages: the runtime is missing.",
                            "https://developer.microsoft.com/microsoft-edge/webview2/", false,
                            {"Copy address", "Close"}));
    const HWND window = notice.window();
    const HWND close = GetDlgItem(window, IDCANCEL), text = FindWindowExW(window, nullptr, L"STATIC", nullptr);
    const int dpi = static_cast<int>(window_dpi(window));
    const auto client_width = [&] {
        RECT r{};
        GetClientRect(window, &r);
        return r.right;
    };
    EXPECT_EQ(width_of(close), MulDiv(112, dpi, 96));
    EXPECT_EQ(client_width(), MulDiv(460, dpi, 96));
    const LONG font_before = font_height(text);
    ASSERT_GT(font_before, 0);

    const int wider = dpi * 3 / 2;
    RECT suggested{40, 30, 40 + 900, 30 + 500};
    SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(wider, wider), reinterpret_cast<LPARAM>(&suggested));
    RECT frame{};
    GetWindowRect(window, &frame);
    EXPECT_EQ(frame.left, 40);
    EXPECT_EQ(frame.top, 30);
    EXPECT_EQ(width_of(close), MulDiv(112, wider, 96));
    EXPECT_EQ(client_width(), MulDiv(460, wider, 96));
    // The message font of the new size: about half as tall again.
    const LONG font_after = font_height(text);
    EXPECT_GE(font_after, font_before * 3 / 2 - 1);
    EXPECT_LE(font_after, font_before * 3 / 2 + 1);
    notice.close();
}

}  // namespace
}  // namespace velto::platform::test::dpi_layout_test
