#include "app/setup/shell_ui.h"

#include "app/neighbours.h"

namespace velto::app::setup {
namespace {

class ShellUi final : public signin::SessionEndUi {
public:
    explicit ShellUi(platform::App& app) : app_(app) {}
    void emit_to_home(std::string_view event) override { app_.emit_to(kHomeWindow, event, platform::Json()); }
    void show_home() override {
        app_.post([&app = app_] { neighbours().tray->open_app_window(app); });
    }
    void on_session_expired() override { show_home(); }
    bool web_window_visible() override {
        for (const auto& w : app_.windows())
            if ((w.label == "velto" || w.label == "velto-local") && w.visible) return true;
        return false;
    }

private:
    platform::App& app_;
};

}  // namespace

std::shared_ptr<signin::SessionEndUi> make_shell_ui(platform::App& app) { return std::make_shared<ShellUi>(app); }

}  // namespace velto::app::setup
