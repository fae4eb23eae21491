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
#include "app/velto_connect/moving.h"
#include "app/velto_connect/page_guard.h"
#include "app/velto_connect/recording.h"
#include "app/velto_connect/section.h"
#include "app/velto_connect/set_up.h"
#include "app/velto_connect/slots.h"
#include "app/velto_connect/status_report.h"
#include "app/velto_import/bar.h"
#include "app/velto_import/recording_flag.h"
#include "app/velto_import/removal.h"
#include "app/velto_import/row_commands.h"
#include "app/velto_import/task.h"
#include "core/recorder/let_go.h"
#include "core/recorder/switches.h"
#include "core/recorder_keys/item_name.h"

namespace velto::app::setup {
namespace {

// The recorder flow's answers to the pages' functions, and the import's: the link as the import
// holds it, its pass and how far its copying has come.
class FlowRecorderPages final : public local_web::RecorderPages {
public:
    bool page_available(platform::App& app) override {
        const auto state = app.state().try_get<state::AppState>();
        return state && velto_connect::page_available(*state, state::command_runtime(),
                                                      core::recorder::RecorderSwitches::current().connects());
    }
    bool link_down() override { return core::recorder::velto_import::link_gone().receiver().value(); }
    bool link_recorded() override { return velto_import::link_slot() != nullptr; }
    Link check_link(std::string_view user_id) override {
        auto* session = velto_import::link_slot();
        if (!session) return Link::NotConnected;
        using Kind = core::recorder::LinkCheck::Kind;
        switch (session->check_link(core::recorder_keys::person_tag(user_id)).kind) {
            case Kind::Linked: return Link::Up;
            case Kind::Busy: return Link::Busy;
            case Kind::Gone: return Link::Gone;
            case Kind::NotConnected: break;
        }
        return Link::NotConnected;
    }
    void start_pass() override {
        if (const auto app = velto_connect::flow::application()) velto_import::start_pass(*app);
    }
    bool pass_running() override { return velto_import::pass_running().load(); }
    std::uint64_t progress_counter() override { return velto_import::copy_progress_counter(); }
    std::optional<std::pair<std::uint32_t, std::uint32_t>> copy_progress(std::string_view user_id) override {
        return velto_import::copy_progress(user_id);
    }
};

}  // namespace

void install_import_hooks() {
    velto_connect::flow::change_link_up_hooks([](velto_connect::flow::LinkUpHooks& h) {
        h.import_link_up = [] {
            if (const auto app = velto_connect::flow::application())
                velto_import::on_link_up(*app, core::recorder::RecorderSession::flow());
        };
        h.request_import_pass = [] {
            if (const auto app = velto_connect::flow::application()) velto_import::start_pass(*app);
        };
        h.import_let_go = [] { velto_import::let_go_link(); };
    });
    // The cycle holds back while the recorder records or its recording state is not settled yet.
    velto_import::ImportLooks looks;
    looks.bar_shows_recording = [] { return velto_import::bar_holds_take(); };
    looks.bar_paused = [] { return velto_import::bar_waits(); };
    looks.recorder_recording = [] { return velto_import::recorder_recording(); };
    looks.state_unsettled = [] { return velto_connect::flow::recording_unconfirmed().load(); };
    velto_import::set_import_looks(std::move(looks));
    // The last step of every cycle while a recorder is linked.
    velto_import::set_import_cycle_steps({.removal_pass = velto_import::removal_pass});
}

void install_page_sides() {
    auto sides = local_web::page_sides();
    sides.stop_meeting = [](platform::App& app) {
        auto state = app.state().try_get<state::AppState>();
        if (!state) return;
        auto starter = make_meeting_starter(app, state);
        (void)state::command_runtime().spawn([starter] { meeting::stop_and_save(starter, std::nullopt); });
    };
    sides.recorder = std::make_shared<FlowRecorderPages>();
    install_import_hooks();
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
    velto_connect::status::install_report_wake();
    velto_connect::moving::install_give_let_go();
    signin::set_page_person_clearer([] {
        velto_connect::set_page_person(std::nullopt);
        // Everything the flow has under way ends, the recorder's link too.
        velto_connect::flow::reset();
        velto_connect::flow::drop_main_action();
    });
}

}  // namespace velto::app::setup
