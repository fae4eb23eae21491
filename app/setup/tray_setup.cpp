#include "app/setup/tray_setup.h"

#include "app/local_web/screens_window.h"
#include "app/meeting/pause.h"
#include "app/meeting/stop.h"
#include "app/setup/meeting_setup.h"
#include "app/state/app_state.h"
#include "app/tray/tray.h"

namespace velto::app::setup {

void install_tray_hooks() {
    auto hooks = tray::tray_hooks();
    hooks.open_screens_window = [](platform::App& app, const std::optional<std::string>& path) {
        local_web::open_screens_window(app, path);
    };
    hooks.request_meeting_start = [](platform::App& app) { spawn_meeting_start(app); };
    hooks.stop_meeting = [](platform::App& app) {
        if (auto state = app.state().try_get<state::AppState>())
            meeting::stop_and_save(make_meeting_starter(app, state), std::nullopt);
    };
    hooks.toggle_pause = [](platform::App& app) {
        if (auto state = app.state().try_get<state::AppState>())
            (void)meeting::toggle_pause(make_meeting_starter(app, state));
    };
    tray::set_tray_hooks(std::move(hooks));
}

}  // namespace velto::app::setup
