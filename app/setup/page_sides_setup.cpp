#include "app/setup/page_sides_setup.h"

#include "app/local_web/page_sides.h"
#include "app/meeting/stop.h"
#include "app/setup/meeting_setup.h"
#include "app/state/app_state.h"
#include "app/state/runtime.h"

namespace velto::app::setup {

void install_page_sides() {
    auto sides = local_web::page_sides();
    sides.stop_meeting = [](platform::App& app) {
        auto state = app.state().try_get<state::AppState>();
        if (!state) return;
        auto starter = make_meeting_starter(app, state);
        (void)state::command_runtime().spawn([starter] { meeting::stop_and_save(starter, std::nullopt); });
    };
    local_web::set_page_sides(std::move(sides));
}

}  // namespace velto::app::setup
