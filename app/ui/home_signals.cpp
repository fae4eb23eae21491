#include "app/ui/home_signals.h"

#include <string>

#include "app/state/neighbours.h"
#include "app/ui/home_window.h"

namespace velto::app::ui {

void notify(platform::App& app, std::string_view body) { app.notify("velto", std::string(body)); }

void emit_to_home(platform::App& app, std::string_view event) {
    for (const auto label : {kHomeNotice, state::kHomeWindow})
        for (const auto& w : app.windows())
            if (w.label == label) {
                app.emit_to(label, event, platform::Json());
                break;
            }
}

void tell_pending_changed(platform::App& app) {
    emit_to_home(app, "pending-changed");
    state::neighbours().tray->refresh(app);
}

void show_home_page(platform::App& app, std::optional<windows::HomePart> part) {
    windows::request_home_part(part);
    show_home(app);
    emit_to_home(app, "home-page");
}

}  // namespace velto::app::ui
