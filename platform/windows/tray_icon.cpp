#include "platform/windows/tray_icon.h"

#include <shellapi.h>

#include "platform/windows/wide_text.h"

namespace velto::platform {
namespace {

constexpr UINT kIconId = 1;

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

}  // namespace

NotifyIcon::NotifyIcon(HWND owner, std::string tooltip, std::vector<std::pair<std::string, std::string>> menu,
                       Handlers handlers)
    : owner_(owner),
      tooltip_(std::move(tooltip)),
      menu_(std::move(menu)),
      handlers_(std::move(handlers)),
      taskbar_created_(RegisterWindowMessageW(L"TaskbarCreated")) {}

std::expected<std::unique_ptr<NotifyIcon>, std::string> NotifyIcon::add(
    HWND owner, std::string tooltip, std::vector<std::pair<std::string, std::string>> menu, Handlers handlers) {
    std::unique_ptr<NotifyIcon> icon(new NotifyIcon(owner, std::move(tooltip), std::move(menu), std::move(handlers)));
    if (!icon->show())
        return std::unexpected("The notification-area icon could not be added: " + system_error_text(GetLastError()));
    return icon;
}

NotifyIcon::~NotifyIcon() {
    auto data = icon_data(owner_);
    Shell_NotifyIconW(NIM_DELETE, &data);
}

bool NotifyIcon::show() {
    auto data = icon_data(owner_);
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
    data.uCallbackMessage = kMessage;
    data.hIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1));
    if (!data.hIcon) data.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    put_text(data.szTip, tooltip_);
    if (!Shell_NotifyIconW(NIM_ADD, &data)) return false;
    data.uVersion = NOTIFYICON_VERSION_4;
    Shell_NotifyIconW(NIM_SETVERSION, &data);
    return true;
}

UINT NotifyIcon::command_of(std::string_view item) const {
    for (std::size_t i = 0; i < menu_.size(); ++i)
        if (menu_[i].first == item) return static_cast<UINT>(i + 1);
    return 0;
}

bool NotifyIcon::handle(UINT message, WPARAM w, LPARAM l) {
    if (message == taskbar_created_) {
        show();  // the taskbar came back (Explorer restarted): the icon goes on it again
        return true;
    }
    if (message == WM_COMMAND && HIWORD(w) == 0) {
        const UINT id = LOWORD(w);
        if (id == 0 || id > menu_.size()) return false;
        if (handlers_.on_menu) handlers_.on_menu(menu_[id - 1].first);
        return true;
    }
    if (message != kMessage) return false;
    // With version 4 the event is the low word of lParam.
    switch (LOWORD(l)) {
        case WM_LBUTTONDOWN:
            if (handlers_.on_click) handlers_.on_click(TrayClick::LeftDown);
            break;
        case WM_LBUTTONUP:
            if (handlers_.on_click) handlers_.on_click(TrayClick::LeftUp);
            break;
        case WM_LBUTTONDBLCLK:
            if (handlers_.on_click) handlers_.on_click(TrayClick::Double);
            break;
        case WM_CONTEXTMENU:
        case WM_RBUTTONUP:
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
    HMENU menu = CreatePopupMenu();
    if (!menu) return;
    for (std::size_t i = 0; i < menu_.size(); ++i)
        AppendMenuW(menu, MF_STRING, i + 1, to_wide(menu_[i].second).c_str());
    POINT at{};
    GetCursorPos(&at);
    // The menu closes when the person clicks elsewhere only while its owner is in front.
    SetForegroundWindow(owner_);
    TrackPopupMenu(menu, TPM_RIGHTBUTTON | TPM_BOTTOMALIGN, at.x, at.y, 0, owner_, nullptr);
    PostMessageW(owner_, WM_NULL, 0, 0);
    DestroyMenu(menu);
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
