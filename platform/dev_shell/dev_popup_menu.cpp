#include "platform/dev_shell/dev_popup_menu.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <future>

namespace velto::platform::dev_shell {
namespace {

using Json = nlohmann::ordered_json;

void reply(httplib::Response& res, int status, const Json& body) {
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

std::string_view kind_name(PopupItem::Kind kind) {
    switch (kind) {
        case PopupItem::Kind::Plain: return "plain";
        case PopupItem::Kind::Check: return "check";
        case PopupItem::Kind::Separator: return "separator";
    }
    return "plain";
}

}  // namespace

std::expected<void, std::string> DevPopupMenus::show(App&, std::string_view label,
                                                     const std::vector<PopupItem>& items) {
    if (auto ok = check_popup_items(items); !ok) return ok;
    if (!exists_(label)) return std::unexpected(fmt::format("no window \"{}\" to show the menu on", label));
    std::lock_guard lk(mu_);
    shown_ = Shown{std::string(label), items};
    return {};
}

std::optional<DevPopupMenus::Shown> DevPopupMenus::showing() const {
    std::lock_guard lk(mu_);
    return shown_;
}

std::expected<std::string, std::pair<int, std::string>> DevPopupMenus::choose(const std::string& id) {
    std::lock_guard lk(mu_);
    if (!shown_) return std::unexpected(std::pair{404, std::string("no menu is showing")});
    for (const auto& item : shown_->items) {
        if (item.kind == PopupItem::Kind::Separator || item.id != id) continue;
        if (!item.enabled) return std::unexpected(std::pair{409, fmt::format("the item \"{}\" is greyed", id)});
        shown_.reset();
        return id;
    }
    return std::unexpected(std::pair{404, fmt::format("the menu shows no item \"{}\"", id)});
}

void DevPopupMenus::close() {
    std::lock_guard lk(mu_);
    shown_.reset();
}

void add_popup_menu_routes(httplib::Server& server, RouteCheck allowed, App& app,
                           std::shared_ptr<DevPopupMenus> menus) {
    server.Get("/shell/menu", [allowed, menus](const httplib::Request& req, httplib::Response& res) {
        if (!allowed(req, res)) return;
        const auto shown = menus->showing();
        if (!shown) return reply(res, 404, Json{{"error", "no menu is showing"}});
        Json items = Json::array();
        for (const auto& item : shown->items)
            items.push_back(Json{{"id", item.id},
                                 {"text", item.text},
                                 {"kind", kind_name(item.kind)},
                                 {"enabled", item.enabled},
                                 {"checked", item.checked}});
        reply(res, 200, Json{{"window", shown->window}, {"items", items}});
    });
    server.Post(R"(/shell/menu/([A-Za-z0-9_.:-]+))",
                [allowed, menus, &app](const httplib::Request& req, httplib::Response& res) {
                    if (!allowed(req, res)) return;
                    auto chosen = menus->choose(req.matches[1]);
                    if (!chosen) return reply(res, chosen.error().first, Json{{"error", chosen.error().second}});
                    auto done = std::make_shared<std::promise<void>>();
                    auto heard = done->get_future();
                    app.post([&app, menus, id = *chosen, done] {
                        menus->press(app, id);
                        done->set_value();
                    });
                    if (heard.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
                        return reply(res, 504, Json{{"error", "no answer"}});
                    try {
                        heard.get();
                    } catch (const std::future_error&) {
                        // velto quits: its main loop is over and the press was never made.
                        return reply(res, 504, Json{{"error", "no answer"}});
                    }
                    reply(res, 200, Json{{"ok", true}});
                });
    server.Post("/shell/menu-close", [allowed, menus](const httplib::Request& req, httplib::Response& res) {
        if (!allowed(req, res)) return;
        menus->close();
        reply(res, 200, Json{{"ok", true}});
    });
}

}  // namespace velto::platform::dev_shell
