#include "platform/popup_menu.h"

#include <fmt/format.h>

#include <set>

namespace velto::platform {

void PopupMenus::on_press(MenuPressHandler handler) {
    std::lock_guard lk(mu_);
    handlers_.push_back(std::move(handler));
}

void PopupMenus::press(App& app, const std::string& id) {
    std::vector<MenuPressHandler> handlers;
    {
        std::lock_guard lk(mu_);
        handlers = handlers_;
    }
    for (const auto& h : handlers) h(app, id);
}

std::expected<void, std::string> check_popup_items(const std::vector<PopupItem>& items) {
    std::set<std::string_view> ids;
    for (const auto& item : items) {
        if (item.kind == PopupItem::Kind::Separator) continue;
        if (item.id.empty() || item.id.size() > 64)
            return std::unexpected(fmt::format("a menu item's id must be 1 to 64 characters: \"{}\"", item.id));
        if (!ids.insert(item.id).second) return std::unexpected(fmt::format("the menu names \"{}\" twice", item.id));
        if (item.text.size() > 256) return std::unexpected(fmt::format("the text of \"{}\" is too long", item.id));
    }
    if (ids.empty()) return std::unexpected(std::string("a menu needs an item"));
    return {};
}

std::shared_ptr<PopupMenus> popup_menus(App& app) { return app.state().try_get<PopupMenus>(); }

}  // namespace velto::platform
