#include "platform/windows/tray_icon.h"

#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string_view>

#include "platform/windows/app_icon.h"
#include "platform/windows/wide_text.h"

namespace velto::platform {
namespace {

constexpr UINT kIconId = 1;

// The windows of the notification area and of the menus themselves: a click on the icon brings the
// notification area in front, and an open menu is in front while it shows.
bool is_taskbar_window(HWND window) {
    wchar_t name[64];
    const int length = GetClassNameW(window, name, 64);
    if (length <= 0) return false;
    const std::wstring_view cls(name, static_cast<std::size_t>(length));
    return cls == L"Shell_TrayWnd" || cls == L"Shell_SecondaryTrayWnd" || cls == L"NotifyIconOverflowWindow" ||
           cls == L"TopLevelWindowForOverflowXamlIsland" || cls == L"#32768";
}

// The last window in front that was the person's: neither the notification area's nor an icon
// owner's. Written by the foreground hook on the icon's thread, read there when the menu opens.
std::atomic<HWND> g_person_window{nullptr};
std::atomic<HWND> g_icon_owner{nullptr};

void CALLBACK foreground_changed(HWINEVENTHOOK, DWORD, HWND window, LONG object, LONG, DWORD, DWORD) {
    if (object != OBJID_WINDOW || !window || window == g_icon_owner.load() || is_taskbar_window(window)) return;
    g_person_window.store(window);
}

// A window a person works in: shown, on the taskbar's list (no tool window), not the icon's owner
// nor the notification area's.
bool is_person_window(HWND window, HWND owner) {
    return window && window != owner && IsWindowVisible(window) &&
           (GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOOLWINDOW) == 0 && !is_taskbar_window(window);
}

// The window the menu's choice should find in front: the one in front now when it is the person's,
// else the last one the foreground hook saw, else (a system that sends no foreground events) the
// top one of the person's windows in the stacking order, which is where the front was.
HWND person_window(HWND owner) {
    const HWND front = GetForegroundWindow();
    if (front && front != owner && !is_taskbar_window(front)) return front;
    if (const HWND last = g_person_window.load(); last && last != owner && IsWindow(last)) return last;
    for (HWND w = GetTopWindow(nullptr); w; w = GetWindow(w, GW_HWNDNEXT))
        if (is_person_window(w, owner)) return w;
    return nullptr;
}

// Copies the text into a fixed field, cut short (at a whole unit) when it is longer.
template <std::size_t N>
void put_text(wchar_t (&field)[N], std::string_view text) {
    const std::wstring wide = to_wide(text);
    std::size_t n = std::min(wide.size(), N - 1);
    if (n < wide.size() && n > 0 && IS_HIGH_SURROGATE(wide[n - 1])) --n;
    wide.copy(field, n);
    field[n] = L'\0';
}

NOTIFYICONDATAW icon_data(HWND owner) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = owner;
    data.uID = kIconId;
    return data;
}

HICON program_icon() {
    HICON icon = app_icon();
    return icon ? icon : LoadIconW(nullptr, IDI_APPLICATION);
}

std::expected<void, std::string> append_entries(HMENU into, const Menu& menu, std::vector<std::string>& ids) {
    for (const auto& entry : menu) {
        BOOL ok = TRUE;
        switch (entry.kind) {
            case MenuEntry::Kind::Separator: ok = AppendMenuW(into, MF_SEPARATOR, 0, nullptr); break;
            case MenuEntry::Kind::Item:
                ids.push_back(entry.id);
                ok = AppendMenuW(into, MF_STRING | (entry.enabled ? MF_ENABLED : MF_GRAYED), ids.size(),
                                 to_wide(entry.label).c_str());
                break;
            case MenuEntry::Kind::Submenu: {
                HMENU sub = CreatePopupMenu();
                if (!sub) return std::unexpected("a submenu could not be made: " + system_error_text(GetLastError()));
                if (auto filled = append_entries(sub, entry.entries, ids); !filled) {
                    DestroyMenu(sub);
                    return filled;
                }
                ok = AppendMenuW(into, MF_POPUP | (entry.enabled ? MF_ENABLED : MF_GRAYED),
                                 reinterpret_cast<UINT_PTR>(sub), to_wide(entry.label).c_str());
                if (!ok) DestroyMenu(sub);
                break;
            }
        }
        if (!ok) return std::unexpected("a menu entry was refused: " + system_error_text(GetLastError()));
    }
    return {};
}

}  // namespace

std::expected<HICON, std::string> icon_from_rgba(const IconImage& image) {
    if (!image.whole()) return std::unexpected(std::string("the icon's pixels do not fill its size"));
    BITMAPV5HEADER header{};
    header.bV5Size = sizeof header;
    header.bV5Width = static_cast<LONG>(image.width);
    header.bV5Height = -static_cast<LONG>(image.height);  // top row first
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    header.bV5RedMask = 0x00FF0000;
    header.bV5GreenMask = 0x0000FF00;
    header.bV5BlueMask = 0x000000FF;
    header.bV5AlphaMask = 0xFF000000;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HBITMAP colour =
        CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
    ReleaseDC(nullptr, screen);
    if (!colour || !bits)
        return std::unexpected("the icon's bitmap could not be made: " + system_error_text(GetLastError()));
    auto* out = static_cast<std::uint8_t*>(bits);
    for (std::size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
        out[i] = image.rgba[i + 2];
        out[i + 1] = image.rgba[i + 1];
        out[i + 2] = image.rgba[i];
        out[i + 3] = image.rgba[i + 3];
    }
    // The mask is all zero: the alpha of the colour bitmap decides what shows.
    const std::size_t mask_row = ((image.width + 15) / 16) * 2;
    std::vector<std::uint8_t> zeros(mask_row * image.height, 0);
    HBITMAP mask = CreateBitmap(static_cast<int>(image.width), static_cast<int>(image.height), 1, 1, zeros.data());
    if (!mask) {
        DeleteObject(colour);
        return std::unexpected("the icon's mask could not be made: " + system_error_text(GetLastError()));
    }
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmMask = mask;
    info.hbmColor = colour;
    HICON icon = CreateIconIndirect(&info);
    const DWORD error = GetLastError();
    DeleteObject(mask);
    DeleteObject(colour);
    if (!icon) return std::unexpected("the icon could not be made: " + system_error_text(error));
    return icon;
}

std::expected<SystemMenu, std::string> build_system_menu(const Menu& menu) {
    if (auto ok = check_menu(menu); !ok) return std::unexpected("the menu cannot be shown: " + ok.error());
    SystemMenu built;
    built.menu = CreatePopupMenu();
    if (!built.menu) return std::unexpected("the menu could not be made: " + system_error_text(GetLastError()));
    if (auto filled = append_entries(built.menu, menu, built.ids); !filled) {
        DestroyMenu(built.menu);
        return std::unexpected(filled.error());
    }
    return built;
}

NotifyIcon::NotifyIcon(HWND owner, std::string tooltip, Menu menu, Handlers handlers)
    : owner_(owner),
      tooltip_(std::move(tooltip)),
      menu_(std::move(menu)),
      handlers_(std::move(handlers)),
      taskbar_created_(RegisterWindowMessageW(L"TaskbarCreated")) {}

std::expected<std::unique_ptr<NotifyIcon>, std::string> NotifyIcon::add(HWND owner, std::string tooltip,
                                                                        IconImage image, Menu menu, Handlers handlers) {
    if (auto ok = check_menu(menu); !ok) return std::unexpected("the tray menu cannot be shown: " + ok.error());
    std::unique_ptr<NotifyIcon> icon(new NotifyIcon(owner, std::move(tooltip), {}, std::move(handlers)));
    (void)icon->set_menu(std::move(menu));
    if (!image.empty()) {
        auto made = icon_from_rgba(image);
        if (!made) return std::unexpected(made.error());
        icon->icon_ = *made;
        icon->own_icon_ = true;
    } else {
        icon->icon_ = program_icon();
    }
    if (!icon->show())
        return std::unexpected("The notification-area icon could not be added: " + system_error_text(GetLastError()));
    // Which window was the person's before a click on the icon brought the notification area in
    // front: heard on this thread's message loop (none is fatal: the menu then finds the one in front).
    g_icon_owner.store(owner);
    icon->foreground_hook_ = SetWinEventHook(EVENT_SYSTEM_FOREGROUND, EVENT_SYSTEM_FOREGROUND, nullptr,
                                             foreground_changed, 0, 0, WINEVENT_OUTOFCONTEXT);
    return icon;
}

NotifyIcon::~NotifyIcon() {
    if (foreground_hook_) UnhookWinEvent(foreground_hook_);
    auto data = icon_data(owner_);
    Shell_NotifyIconW(NIM_DELETE, &data);
    if (own_icon_ && icon_) DestroyIcon(icon_);
}

bool NotifyIcon::show() {
    auto data = icon_data(owner_);
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
    data.uCallbackMessage = kMessage;
    data.hIcon = icon_;
    put_text(data.szTip, tooltip_);
    if (!Shell_NotifyIconW(NIM_ADD, &data)) return false;
    data.uVersion = NOTIFYICON_VERSION_4;
    Shell_NotifyIconW(NIM_SETVERSION, &data);
    return true;
}

std::expected<void, std::string> NotifyIcon::modify(UINT flags) {
    auto data = icon_data(owner_);
    data.uFlags = flags | NIF_SHOWTIP;
    data.hIcon = icon_;
    put_text(data.szTip, tooltip_);
    if (!Shell_NotifyIconW(NIM_MODIFY, &data))
        return std::unexpected("the notification-area icon refused the change: " + system_error_text(GetLastError()));
    return {};
}

std::expected<void, std::string> NotifyIcon::set_tooltip(std::string tooltip) {
    tooltip_ = std::move(tooltip);
    return modify(NIF_TIP);
}

std::expected<void, std::string> NotifyIcon::set_image(IconImage image) {
    HICON next = nullptr;
    bool own = false;
    if (image.empty()) {
        next = program_icon();
    } else {
        auto made = icon_from_rgba(image);
        if (!made) return std::unexpected(made.error());
        next = *made;
        own = true;
    }
    HICON old = icon_;
    const bool owned_old = own_icon_;
    icon_ = next;
    own_icon_ = own;
    auto changed = modify(NIF_ICON);
    if (owned_old && old) DestroyIcon(old);
    return changed;
}

std::expected<void, std::string> NotifyIcon::set_menu(Menu menu) {
    if (auto ok = check_menu(menu); !ok) return std::unexpected("the tray menu cannot be shown: " + ok.error());
    menu_ = std::move(menu);
    ids_.clear();
    // The command ids as build_system_menu gives them: the items in depth-first order.
    std::function<void(const Menu&)> walk = [&](const Menu& m) {
        for (const auto& e : m) {
            if (e.kind == MenuEntry::Kind::Item) ids_.push_back(e.id);
            if (e.kind == MenuEntry::Kind::Submenu) walk(e.entries);
        }
    };
    walk(menu_);
    return {};
}

UINT NotifyIcon::command_of(std::string_view item) const {
    for (std::size_t i = 0; i < ids_.size(); ++i)
        if (ids_[i] == item) return static_cast<UINT>(i + 1);
    return 0;
}

std::optional<std::string> NotifyIcon::enabled_item(UINT command) const {
    if (command == 0 || command > ids_.size()) return std::nullopt;
    const auto* item = find_menu_item(menu_, ids_[command - 1]);
    if (!item || !item->enabled) return std::nullopt;
    return item->id;
}

bool NotifyIcon::handle(UINT message, WPARAM w, LPARAM l) {
    if (message == taskbar_created_) {
        show();  // the taskbar came back (Explorer restarted): the icon goes on it again
        return true;
    }
    if (message == WM_COMMAND && HIWORD(w) == 0) {
        const auto item = enabled_item(LOWORD(w));
        if (!item) return false;
        if (handlers_.on_menu) handlers_.on_menu(*item);
        return true;
    }
    if (message != kMessage) return false;
    // With version 4 the event is the low word of lParam.
    switch (LOWORD(l)) {
        case WM_LBUTTONDOWN:
            if (handlers_.on_click) handlers_.on_click(TrayClick::LeftDown);
            break;
        case NIN_SELECT:
        case NIN_KEYSELECT:
            if (handlers_.on_click) handlers_.on_click(TrayClick::LeftUp);
            break;
        case WM_LBUTTONDBLCLK:
            if (handlers_.on_click) handlers_.on_click(TrayClick::Double);
            break;
        case WM_CONTEXTMENU:
            if (handlers_.on_click) handlers_.on_click(TrayClick::RightUp);
            show_menu();
            break;
        case NIN_POPUPOPEN:
            if (handlers_.on_click) handlers_.on_click(TrayClick::Enter);
            break;
        case NIN_POPUPCLOSE:
            if (handlers_.on_click) handlers_.on_click(TrayClick::Leave);
            break;
        default: break;
    }
    return true;
}

void NotifyIcon::show_menu() {
    if (menu_.empty()) return;
    auto built = build_system_menu(menu_);
    if (!built) return;
    POINT at{};
    GetCursorPos(&at);
    // The menu closes when the person clicks elsewhere only while its owner is in front. The
    // person's window (the one in front before the click brought the notification area there) gets
    // the front back once the menu closed, before the choice is acted on: an item that works on the
    // window in front (pasting the last dictation) finds it, not this hidden one.
    const HWND before = person_window(owner_);
    SetForegroundWindow(owner_);
    const UINT chosen = static_cast<UINT>(TrackPopupMenuEx(
        built->menu, TPM_RIGHTBUTTON | TPM_BOTTOMALIGN | TPM_RETURNCMD | TPM_NONOTIFY, at.x, at.y, owner_, nullptr));
    PostMessageW(owner_, WM_NULL, 0, 0);
    if (before && IsWindow(before)) SetForegroundWindow(before);
    DestroyMenu(built->menu);
    // The choice is read against the menu that was shown; it goes on only while that item is still
    // in the menu in place and enabled (a rebuild may have come in while the menu was open).
    if (chosen == 0 || chosen > built->ids.size()) return;
    const auto& id = built->ids[chosen - 1];
    const auto* item = find_menu_item(menu_, id);
    if (item && item->enabled && handlers_.on_menu) handlers_.on_menu(id);
}

std::expected<void, std::string> NotifyIcon::balloon(std::string_view title, std::string_view body) {
    auto data = icon_data(owner_);
    data.uFlags = NIF_INFO;
    data.dwInfoFlags = NIIF_INFO;
    put_text(data.szInfoTitle, title);
    put_text(data.szInfo, body);
    if (!Shell_NotifyIconW(NIM_MODIFY, &data))
        return std::unexpected("The notice could not be shown: " + system_error_text(GetLastError()));
    return {};
}

}  // namespace velto::platform
