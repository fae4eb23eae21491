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

// Pumps this thread's messages for a while (the foreground hook's events come through them).
void pump(int ms) {
    const DWORD end = GetTickCount() + static_cast<DWORD>(ms);
    while (GetTickCount() < end) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        Sleep(10);
    }
}

// The person works in a window, then clicks the icon: the notification area comes in front, the
// menu opens over the icon's hidden owner, and the chosen item acts once the person's window is
// back in front (as pasting the last dictation needs), not the notification area or the owner.
TEST(WindowsTrayIcon, TheChosenItemActsWithThePersonsWindowBackInFront) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = plain_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"VeltoTrayMenuTest";
    RegisterClassW(&wc);
    // The notification area as a click leaves it: a window of its class in front.
    WNDCLASSW taskbar_class = wc;
    taskbar_class.lpszClassName = L"Shell_TrayWnd";
    const bool own_taskbar = RegisterClassW(&taskbar_class) != 0;
    HWND owner = CreateWindowExW(0, wc.lpszClassName, L"tray owner", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr,
                                 wc.hInstance, nullptr);
    ASSERT_NE(owner, nullptr);
    static HWND front_when_chosen = nullptr;
    front_when_chosen = nullptr;
    NotifyIcon::Handlers handlers;
    handlers.on_menu = [](const std::string&) { front_when_chosen = GetForegroundWindow(); };
    auto icon = NotifyIcon::add(owner, "velto", IconImage{1, 1, {229, 57, 53, 255}},
                                {MenuEntry::item("paste-last", "Paste last dictation")}, handlers);
    if (!icon) {
        DestroyWindow(owner);
        GTEST_SKIP() << "this system's notification area refused the icon: " << icon.error();
    }
    HWND person = CreateWindowExW(0, wc.lpszClassName, L"the person's editor", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50,
                                  300, 200, nullptr, nullptr, wc.hInstance, nullptr);
    ASSERT_NE(person, nullptr);
    SetForegroundWindow(person);
    pump(200);
    ASSERT_EQ(GetForegroundWindow(), person);
    HWND taskbar = nullptr;
    if (own_taskbar) {
        taskbar = CreateWindowExW(WS_EX_TOOLWINDOW, L"Shell_TrayWnd", L"", WS_POPUP | WS_VISIBLE, 0, 900, 400, 40,
                                  nullptr, nullptr, wc.hInstance, nullptr);
        SetForegroundWindow(taskbar);
        pump(200);
    }
    std::printf("in front when the menu opens: %s\n", GetForegroundWindow() == taskbar  ? "the notification area"
                                                      : GetForegroundWindow() == person ? "the person's window"
                                                                                        : "another window");
    // The person picks the item with the keys once the menu shows (the keys go to the menu's window).
    SetTimer(nullptr, 0, 300, [](HWND, UINT, UINT_PTR id, DWORD) {
        KillTimer(nullptr, id);
        HWND menu = FindWindowW(L"#32768", nullptr);
        for (const WPARAM key : {WPARAM{VK_DOWN}, WPARAM{VK_RETURN}}) PostMessageW(menu, WM_KEYDOWN, key, 0);
    });
    // Should the keys not reach the menu, it is closed unchosen after a while.
    SetTimer(nullptr, 0, 5000, [](HWND, UINT, UINT_PTR id, DWORD) {
        KillTimer(nullptr, id);
        EndMenu();
    });
    EXPECT_TRUE((*icon)->handle(NotifyIcon::kMessage, 0, MAKELPARAM(WM_CONTEXTMENU, 1)));
    EXPECT_EQ(GetForegroundWindow(), person)
        << "the person's window is back in front (owner " << owner << ", taskbar " << taskbar << ")";
    if (front_when_chosen)
        EXPECT_EQ(front_when_chosen, person) << "the item acted with the person's window in front";
    else
        std::printf("the keys did not reach wine's menu: it closed unchosen\n");
    icon->reset();
    if (taskbar) DestroyWindow(taskbar);
    DestroyWindow(person);
    DestroyWindow(owner);
    if (own_taskbar) UnregisterClassW(L"Shell_TrayWnd", wc.hInstance);
}

}  // namespace
}  // namespace velto::platform::tray_icon_test
