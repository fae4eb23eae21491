#include "app/setup/screens_setup.h"

#include <memory>
#include <utility>

#include "app/local_web/screens_start.h"
#include "app/local_web/screens_window.h"
#include "app/state/app_state.h"
#include "app/state/neighbours.h"
#include "app/ui/home_window.h"

namespace velto::app::setup {
namespace {

class ScreensTray final : public state::Tray {
public:
    explicit ScreensTray(std::shared_ptr<state::Tray> inner) : inner_(std::move(inner)) {}
    // The home page comes up the window module's way: over an open web window as its notice layer,
    // else in the home window.
    void open_app_window(platform::App& app) override { ui::show_home(app); }
    void on_menu_event(platform::App& app, const std::string& id) override {
        if (id == "open") return ui::show_home(app);
        inner_->on_menu_event(app, id);
    }
    void refresh(platform::App& app) override { inner_->refresh(app); }
    void open_screens_window(platform::App& app, const std::optional<std::string>& path) override {
        const auto state = app.state().try_get<state::AppState>();
        if (state && local_web::local_screens_wanted(*state)) return local_web::open_screens_window(app, path);
        // FIXME: the web window at the end of a sign-in, a note start or the web app's return comes
        // with the web window's own subsystem; until then those callers open nothing here.
        inner_->open_screens_window(app, path);
    }
    std::vector<std::pair<std::string, std::string>> more_menu_items() const override {
        return inner_->more_menu_items();
    }

private:
    std::shared_ptr<state::Tray> inner_;
};

}  // namespace

void install_screens_window() {
    auto n = state::neighbours();
    if (std::dynamic_pointer_cast<ScreensTray>(n.tray)) return;
    n.tray = std::make_shared<ScreensTray>(n.tray);
    state::set_neighbours(std::move(n));
}

}  // namespace velto::app::setup
