#include "app/setup/page_sides_setup.h"

#include "app/commands/meeting_commands.h"
#include "app/local_web/home_functions.h"
#include "app/local_web/page_sides.h"
#include "app/meeting/stop.h"
#include "app/setup/meeting_setup.h"
#include "app/signin/app_ui.h"
#include "app/state/app_state.h"
#include "app/state/runtime.h"
#include "app/state/shell_life.h"
#include "app/velto_connect/connect.h"
#include "app/velto_connect/link_up.h"
#include "app/velto_connect/page_guard.h"
#include "app/velto_connect/section.h"
#include "app/velto_connect/set_up.h"
#include "app/velto_connect/slots.h"
#include "core/recorder/switches.h"

namespace velto::app::setup {
namespace {

// The recorder flow's answers to the pages' functions; the link and import members keep their
// null forms until the connection and the import install theirs.
class FlowRecorderPages final : public local_web::RecorderPages {
public:
    bool page_available(platform::App& app) override {
        const auto state = app.state().try_get<state::AppState>();
        return state && velto_connect::page_available(*state, state::command_runtime(),
                                                      core::recorder::RecorderSwitches::current().connects());
    }
};

}  // namespace

void install_page_sides() {
    auto sides = local_web::page_sides();
    sides.stop_meeting = [](platform::App& app) {
        auto state = app.state().try_get<state::AppState>();
        if (!state) return;
        auto starter = make_meeting_starter(app, state);
        (void)state::command_runtime().spawn([starter] { meeting::stop_and_save(starter, std::nullopt); });
    };
    sides.recorder = std::make_shared<FlowRecorderPages>();
    local_web::set_page_sides(std::move(sides));

    auto hooks = commands::web_home_hooks();
    hooks.open_your_velto = [](platform::App& app, std::string window, std::string) {
        (void)state::command_runtime().spawn([live = state::LiveApp::of(app), window = std::move(window)] {
            local_web::open_your_velto_task(*live, window);
            commands::layer_opening().store(false);
        });
    };
    commands::set_web_home_hooks(std::move(hooks));
    // The sign-out leaves the page to nobody before this PC's presence goes.
    velto_connect::flow::install_waiting_setup();
    signin::set_page_person_clearer([] {
        velto_connect::set_page_person(std::nullopt);
        // Everything the flow has under way ends, the recorder's link too.
        velto_connect::flow::reset();
        velto_connect::flow::drop_main_action();
    });
}

}  // namespace velto::app::setup
