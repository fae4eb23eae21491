#pragma once
// The application's icon in the notification area, with its tooltip, its menu and its balloon
// notices. The icon belongs to a window of the caller's (the shell's hidden window), which hands
// every message it gets to `handle` first: the icon's clicks, the chosen menu item and the
// taskbar's restart (the icon is added again). Everything runs on the thread that owns the window;
// the menu's modal loop runs there while it is open.
#include <windows.h>

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/app_shell.h"

namespace velto::platform {

class NotifyIcon {
public:
    // The message the icon's clicks come with.
    static constexpr UINT kMessage = WM_APP + 41;

    struct Handlers {
        std::function<void(const std::string& item)> on_menu;
        std::function<void(TrayClick click)> on_click;
    };

    // Adds the icon; the error is the system's refusal. The menu's items are (id, text) in order.
    static std::expected<std::unique_ptr<NotifyIcon>, std::string> add(
        HWND owner, std::string tooltip, std::vector<std::pair<std::string, std::string>> menu, Handlers handlers);
    ~NotifyIcon();
    NotifyIcon(const NotifyIcon&) = delete;
    NotifyIcon& operator=(const NotifyIcon&) = delete;

    // True when the message was the icon's (and is handled).
    bool handle(UINT message, WPARAM w, LPARAM l);
    // A balloon notice from the icon.
    std::expected<void, std::string> balloon(std::string_view title, std::string_view body);

    // The command id of a menu item (the first is 1); 0 when there is no such item.
    UINT command_of(std::string_view item) const;

private:
    NotifyIcon(HWND owner, std::string tooltip, std::vector<std::pair<std::string, std::string>> menu,
               Handlers handlers);
    bool show();
    void show_menu();

    HWND owner_;
    std::string tooltip_;
    std::vector<std::pair<std::string, std::string>> menu_;
    Handlers handlers_;
    UINT taskbar_created_;
};

}  // namespace velto::platform
