#include "app/setup/home_tray.h"

#include "app/ui/home_window.h"

namespace velto::app::setup {
namespace {

class HomeTray final : public state::Tray {
public:
    explicit HomeTray(std::shared_ptr<state::Tray> inner) : inner_(std::move(inner)) {}
    void open_app_window(state::App& app) override { ui::show_home(app); }
    void on_menu_event(state::App& app, const std::string& id) override {
        if (id == "open") return ui::show_home(app);
        inner_->on_menu_event(app, id);
    }
    void refresh(state::App& app) override { inner_->refresh(app); }
    void open_screens_window(state::App& app, const std::optional<std::string>& path) override {
        inner_->open_screens_window(app, path);
    }
    std::vector<std::pair<std::string, std::string>> more_menu_items() const override {
        return inner_->more_menu_items();
    }

private:
    std::shared_ptr<state::Tray> inner_;
};

}  // namespace

void route_home_through_window_module() {
    auto n = state::neighbours();
    if (dynamic_cast<HomeTray*>(n.tray.get())) return;
    n.tray = std::make_shared<HomeTray>(n.tray);
    state::set_neighbours(std::move(n));
}

}  // namespace velto::app::setup
