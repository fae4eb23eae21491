#include "app/setup/tray_setup.h"

#include "app/calendar/coming_up_store.h"
#include "app/calendar/meeting_shortcut.h"
#include "app/meeting/pause.h"
#include "app/meeting/stop.h"
#include "app/recorder_test/tool.h"
#include "app/setup/meeting_setup.h"
#include "app/state/app_state.h"
#include "app/state/runtime.h"
#include "app/state/shell_life.h"
#include "app/tray/tray.h"
#include "app/ui/indicator.h"
#include "app/updater/app_update.h"
#include "app/updater/housekeeping.h"
#include "app/velto_connect/link_up.h"
#include "app/velto_import/account_step.h"
#include "app/velto_import/bar.h"
#include "app/velto_import/recording_flag.h"

namespace velto::app::setup {

void install_tray_hooks(bool updates_checkable) {
    auto hooks = tray::tray_hooks();
    hooks.recorder_linked = [] { return velto_connect::flow::connect_is_main_action(); };
    // The recorder records, or its paused recording waits for a press in the recording bar.
    hooks.recorder_recording = [] { return velto_import::recorder_recording() || ui::recording_bar_showing(); };
    hooks.take_clock_waiting = [] { return velto_import::bar_waits(); };
    velto_connect::flow::set_main_action_listener([](platform::App& app) { tray::rebuild_menu(app); });
    // A recording the import made a note of redraws the tray (the progress push is the import task's).
    auto import_signals = velto_import::import_signals();
    import_signals.tray_refresh = [](platform::App& app) { tray::refresh(app); };
    velto_import::set_import_signals(std::move(import_signals));
    hooks.request_meeting_start = [](platform::App& app) { spawn_meeting_start(app); };
    hooks.stop_meeting = [](platform::App& app) {
        if (auto state = app.state().try_get<state::AppState>())
            meeting::stop_and_save(make_meeting_starter(app, state), std::nullopt);
    };
    hooks.toggle_pause = [](platform::App& app) {
        if (auto state = app.state().try_get<state::AppState>())
            (void)meeting::toggle_pause(make_meeting_starter(app, state));
    };
    // The updater's state and the person's update actions (the state's values match the tray's).
    hooks.update_offer = [](platform::App&) {
        const auto updater = updater::process_updater();
        return updater ? static_cast<tray::UpdateOffer>(updater->update_state()) : tray::UpdateOffer::None;
    };
    hooks.install_update = [](platform::App&) { updater::spawn_download_and_install(); };
    hooks.updates_checkable = [updates_checkable] { return updates_checkable; };
    // Runs on the quitting task, which waits for it.
    hooks.install_at_quit = [](platform::App&) {
        if (const auto updater = updater::process_updater()) (void)updater->install_at_quit();
    };
    // The person is told what the check found, in the text language.
    hooks.check_for_updates = [](platform::App& app) {
        (void)state::command_runtime().spawn_blocking([live = state::LiveApp::of(app)] {
            const auto key = updater::check_from_tray();
            if (!key) return;
            if (const auto state = live->state().try_get<state::AppState>()) ui::notify_key(*live, *state, *key);
        });
    };
    hooks.open_download_page = [](platform::App& app) {
        const auto state = app.state().try_get<state::AppState>();
        updater::open_download_page(app, state ? ui::text_language(*state) : std::string("en"));
    };
    // The calendar's coming-up meetings, labelled as of now, and the meeting shortcut in place.
    hooks.coming_up = [](platform::App& app) {
        const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                             core::base::system_clock().system_now().time_since_epoch())
                             .count();
        std::vector<tray::ComingUp> items;
        for (auto& [link, label] : calendar::tray_items(app, now)) items.push_back({std::move(link), std::move(label)});
        return items;
    };
    hooks.meeting_shortcut = [] { return calendar::meeting_shortcut_in_place(); };
    if (recorder_test::enabled())
        hooks.open_recorder_test = [](platform::App& app) { recorder_test::open_window(app); };
    tray::set_tray_hooks(std::move(hooks));
}

}  // namespace velto::app::setup
