// The tray icon's pieces as the system builds them, read back: the menu of a menu model, the icon
// made from RGBA pixels, and the icon's messages reaching their handlers as the right ids.
#include "platform/windows/tray_icon.h"

#include <shellapi.h>

#include <gtest/gtest.h>

#include "platform/windows/wide_text.h"

namespace velto::platform::tray_icon_test {
namespace {

struct ReadEntry {
    UINT id = 0;
    std::string text;
    bool greyed = false;
    bool separator = false;
    HMENU submenu = nullptr;
};

ReadEntry read_entry(HMENU menu, UINT position) {
    wchar_t text[256] = {};
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_ID | MIIM_STATE | MIIM_FTYPE | MIIM_STRING | MIIM_SUBMENU;
    info.dwTypeData = text;
    info.cch = 255;
    EXPECT_TRUE(GetMenuItemInfoW(menu, position, TRUE, &info)) << GetLastError();
    return {info.wID, to_utf8(text), (info.fState & MFS_DISABLED) != 0, (info.fType & MFT_SEPARATOR) != 0,
            info.hSubMenu};
}

TEST(WindowsTrayIcon, AMenuModelReadsBackWithTextsGreyingSeparatorsAndTheSubmenu) {
    const Menu model{
        MenuEntry::item("open", "Open velto"), MenuEntry::separator(),
        MenuEntry::submenu("Recent notes", {MenuEntry::item("recent:a", "A && B"), MenuEntry::item("recent:b", "Zoë")}),
        MenuEntry::item("meeting-start", "Start recording\tWin+Alt+M", false), MenuEntry::item("quit", "Quit velto")};
    auto built = build_system_menu(model);
    ASSERT_TRUE(built) << built.error();
    EXPECT_EQ(built->ids, (std::vector<std::string>{"open", "recent:a", "recent:b", "meeting-start", "quit"}));
    ASSERT_EQ(GetMenuItemCount(built->menu), 5);
    EXPECT_EQ(read_entry(built->menu, 0).id, 1u);
    EXPECT_EQ(read_entry(built->menu, 0).text, "Open velto");
    EXPECT_TRUE(read_entry(built->menu, 1).separator);
    const auto recent = read_entry(built->menu, 2);
    EXPECT_EQ(recent.text, "Recent notes");
    ASSERT_NE(recent.submenu, nullptr);
    ASSERT_EQ(GetMenuItemCount(recent.submenu), 2);
    EXPECT_EQ(read_entry(recent.submenu, 0).text, "A && B");
    EXPECT_EQ(read_entry(recent.submenu, 1).id, 3u);
    EXPECT_EQ(read_entry(recent.submenu, 1).text, "Zoë");
    const auto start = read_entry(built->menu, 3);
    EXPECT_EQ(start.id, 4u);
    EXPECT_EQ(start.text, "Start recording\tWin+Alt+M");
    EXPECT_TRUE(start.greyed);
    EXPECT_FALSE(read_entry(built->menu, 4).greyed);
    DestroyMenu(built->menu);

    EXPECT_FALSE(build_system_menu({MenuEntry::item("a", "A"), MenuEntry::item("a", "B")}).has_value());
}

TEST(WindowsTrayIcon, AnIconMadeFromPixelsGivesThemBack) {
    IconImage image{32, 32, std::vector<std::uint8_t>(32 * 32 * 4, 0)};
    for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
        image.rgba[i] = 10;
        image.rgba[i + 1] = 20;
        image.rgba[i + 2] = 30;
        image.rgba[i + 3] = 255;
    }
    const std::size_t dot = (22 * 32 + 22) * 4;  // the tray's dot lies here
    image.rgba[dot] = 229;
    image.rgba[dot + 1] = 57;
    image.rgba[dot + 2] = 53;
    auto icon = icon_from_rgba(image);
    ASSERT_TRUE(icon) << icon.error();
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(*icon, &info));
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = 32;
    bi.bmiHeader.biHeight = -32;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    std::vector<std::uint8_t> bgra(32 * 32 * 4);
    HDC dc = GetDC(nullptr);
    const int rows = GetDIBits(dc, info.hbmColor, 0, 32, bgra.data(), &bi, DIB_RGB_COLORS);
    ReleaseDC(nullptr, dc);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyIcon(*icon);
    ASSERT_EQ(rows, 32);
    EXPECT_EQ((std::vector<std::uint8_t>{bgra[0], bgra[1], bgra[2], bgra[3]}),
              (std::vector<std::uint8_t>{30, 20, 10, 255}));
    EXPECT_EQ((std::vector<std::uint8_t>{bgra[dot], bgra[dot + 1], bgra[dot + 2], bgra[dot + 3]}),
              (std::vector<std::uint8_t>{53, 57, 229, 255}));

    EXPECT_FALSE(icon_from_rgba(IconImage{2, 2, {1, 2, 3}}).has_value());
}

LRESULT CALLBACK plain_proc(HWND hwnd, UINT message, WPARAM w, LPARAM l) { return DefWindowProcW(hwnd, message, w, l); }

// The icon on a hidden top-level window of this thread: what wine's notification area answers is
// recorded; when it refuses the icon, the test says so and stops there.
TEST(WindowsTrayIcon, TheIconsMessagesReachTheHandlersAsTheRightIds) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = plain_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"VeltoTrayIconTest";
    RegisterClassW(&wc);
    HWND owner = CreateWindowExW(0, wc.lpszClassName, L"tray test", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr,
                                 wc.hInstance, nullptr);
    ASSERT_NE(owner, nullptr);
    std::vector<std::string> seen;
    NotifyIcon::Handlers handlers;
    handlers.on_menu = [&](const std::string& item) { seen.push_back("menu " + item); };
    handlers.on_click = [&](TrayClick click) { seen.push_back("click " + std::to_string(static_cast<int>(click))); };
    auto icon = NotifyIcon::add(owner, "velto", IconImage{1, 1, {229, 57, 53, 255}},
                                {MenuEntry::item("open", "Open"), MenuEntry::item("start", "Start", false),
                                 MenuEntry::submenu("Recent", {MenuEntry::item("recent:x", "X")})},
                                handlers);
    if (!icon) {
        DestroyWindow(owner);
        GTEST_SKIP() << "this system's notification area refused the icon: " << icon.error();
    }
    std::printf("wine's notification area took the icon; a tooltip change answers %s, an image change %s\n",
                (*icon)->set_tooltip("velto 1:05").has_value() ? "yes" : "no",
                (*icon)->set_image(IconImage{}).has_value() ? "yes" : "no");
    EXPECT_EQ((*icon)->command_of("recent:x"), 3u);
    EXPECT_TRUE((*icon)->handle(NotifyIcon::kMessage, 0, MAKELPARAM(NIN_SELECT, 1)));
    EXPECT_TRUE((*icon)->handle(WM_COMMAND, MAKEWPARAM(3, 0), 0));
    EXPECT_FALSE((*icon)->handle(WM_COMMAND, MAKEWPARAM(2, 0), 0)) << "a greyed item is never chosen";
    EXPECT_FALSE((*icon)->handle(WM_COMMAND, MAKEWPARAM(9, 0), 0));
    ASSERT_TRUE((*icon)->set_menu({MenuEntry::item("quit", "Quit")}).has_value());
    EXPECT_TRUE((*icon)->handle(WM_COMMAND, MAKEWPARAM(1, 0), 0));
    EXPECT_EQ(seen, (std::vector<std::string>{"click 1", "menu recent:x", "menu quit"}));
    icon->reset();
    DestroyWindow(owner);
}

}  // namespace
}  // namespace velto::platform::tray_icon_test
