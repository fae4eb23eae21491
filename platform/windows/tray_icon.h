#pragma once
// The application's icon in the notification area, with its tooltip, its image, its menu and its
// balloon notices. The icon belongs to a hidden top-level window of the caller's (the shell's: a
// message-only window would miss the taskbar's "TaskbarCreated" broadcast), which hands every
// message it gets to `handle` first: the icon's clicks (version 4 of the icon's messages, where a
// left click is NIN_SELECT and the menu key or a right click WM_CONTEXTMENU), the chosen menu item
// and the taskbar's restart (the icon is added again). Everything runs on the thread that owns the
// window; the menu's modal loop runs there while it is open. Once the menu closes, the window that
// was the person's before the click (the notification area takes the front on a click) is put back
// in front before the chosen item acts.
#include <windows.h>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/app_shell.h"

namespace velto::platform {

// An icon made from RGBA pixels (a 32-bit colour bitmap with its alpha and an empty mask); the
// caller destroys it (DestroyIcon). Fails on an image whose pixels do not fill its size.
std::expected<HICON, std::string> icon_from_rgba(const IconImage& image);

// The system's menu of a menu model: items with their texts (greyed when not enabled), separators
// and submenus. Each item's command id is its place among the items, depth first, plus 1; `ids`
// holds the item ids in that order. The caller destroys the menu (DestroyMenu).
struct SystemMenu {
    HMENU menu = nullptr;
    std::vector<std::string> ids;
};
std::expected<SystemMenu, std::string> build_system_menu(const Menu& menu);

class NotifyIcon {
public:
    // The message the icon's clicks come with.
    static constexpr UINT kMessage = WM_APP + 41;

    struct Handlers {
        // The id of an enabled item of the menu in place.
        std::function<void(const std::string& item)> on_menu;
        std::function<void(TrayClick click)> on_click;
    };

    // Adds the icon (an empty image: the program's own icon); the error is the system's refusal or
    // a menu that cannot be shown.
    static std::expected<std::unique_ptr<NotifyIcon>, std::string> add(HWND owner, std::string tooltip, IconImage image,
                                                                       Menu menu, Handlers handlers);
    ~NotifyIcon();
    NotifyIcon(const NotifyIcon&) = delete;
    NotifyIcon& operator=(const NotifyIcon&) = delete;

    // True when the message was the icon's (and is handled).
    bool handle(UINT message, WPARAM w, LPARAM l);
    // A balloon notice from the icon.
    std::expected<void, std::string> balloon(std::string_view title, std::string_view body);

    std::expected<void, std::string> set_tooltip(std::string tooltip);
    std::expected<void, std::string> set_image(IconImage image);
    // The menu the next right click shows.
    std::expected<void, std::string> set_menu(Menu menu);

    // The command id of a menu item (see build_system_menu); 0 when there is no such item.
    UINT command_of(std::string_view item) const;
    // The icon the notification area was last given (owned by this object).
    HICON icon() const { return icon_; }

private:
    NotifyIcon(HWND owner, std::string tooltip, Menu menu, Handlers handlers);
    bool show();
    std::expected<void, std::string> modify(UINT flags);
    void show_menu();
    // The item id of a command of the menu in place, when that item is enabled.
    std::optional<std::string> enabled_item(UINT command) const;

    HWND owner_;
    std::string tooltip_;
    HICON icon_ = nullptr;
    bool own_icon_ = false;  // icon_ was made here (not the program's resource)
    Menu menu_;
    std::vector<std::string> ids_;  // the item ids of menu_ in command order
    Handlers handlers_;
    UINT taskbar_created_;
    HWINEVENTHOOK foreground_hook_ = nullptr;
};

}  // namespace velto::platform
