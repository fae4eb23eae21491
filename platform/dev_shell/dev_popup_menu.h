#pragma once
// The dev shell's pop-up menus: the menu shown last stays "open" in memory until an item is chosen
// or another menu replaces it, so that a person (on the control page) or a test can see it and
// choose an item as the mouse would:
//   GET  /shell/menu         {"window", "items": [{"id", "text", "kind", "enabled", "checked"}]}
//                            of the menu showing; 404 when none is
//   POST /shell/menu/<id>    chooses an enabled item of the menu showing: the menu closes and the
//                            application's handlers hear the id on the event loop; 404 for an id
//                            the menu does not show, 409 for a greyed one
//   POST /shell/menu-close   closes the menu without a choice
// The record has its own lock; a choice waits for the event loop (at most 10 s).
#include <httplib.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/dev_shell/desktop_routes.h"
#include "platform/popup_menu.h"

namespace velto::platform::dev_shell {

class DevPopupMenus final : public PopupMenus {
public:
    struct Shown {
        std::string window;
        std::vector<PopupItem> items;
    };
    // `exists`: whether the shell has a window with this label.
    explicit DevPopupMenus(std::function<bool(std::string_view)> exists) : exists_(std::move(exists)) {}

    std::expected<void, std::string> show(App& app, std::string_view label,
                                          const std::vector<PopupItem>& items) override;
    std::optional<Shown> showing() const;
    // Takes the menu away; the item when it was an enabled one of it, else the reason (404 or 409).
    std::expected<std::string, std::pair<int, std::string>> choose(const std::string& id);
    void close();

private:
    std::function<bool(std::string_view)> exists_;
    mutable std::mutex mu_;
    std::optional<Shown> shown_;
};

void add_popup_menu_routes(httplib::Server& server, RouteCheck allowed, App& app, std::shared_ptr<DevPopupMenus> menus);

}  // namespace velto::platform::dev_shell
