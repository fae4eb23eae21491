#include "app/windows/window_events.h"

#include "app/autostart/autostart_settings.h"
#include "app/state/app_state.h"
#include "app/state/subsystems.h"
#include "app/windows/screen_share.h"
#include "app/windows/window_state.h"

namespace velto::app::windows {
namespace {

using Kind = platform::WindowEvent::Kind;

// The smallest size of a web window, in logical pixels.
constexpr double kWebMinWidth = 800;
constexpr double kWebMinHeight = 480;

bool is_main_window(std::string_view label) { return label == state::kHomeWindow || keeps_place(label); }

void place_new_window(platform::App& app, const std::string& label, WindowPlaces& places) {
    const auto window = app.window_control(label);
    if (!window) return;
    if (const auto saved = places.load_for_window(label, *window))
        places.apply_saved(*window, *saved, kWebMinWidth, kWebMinHeight);
}

void follow_start_up_list_on_focus(platform::App& app) {
    const auto state = app.state().try_get<state::AppState>();
    if (!state || !state->settings) return;
    auto system = autostart::system_autostart();
    if (autostart::follow_start_up_list(system, *state->settings) == autostart::SettingFollowed::No) return;
    for (const auto& window : app.windows()) app.emit_to(window.label, "settings-changed", platform::Json());
}

}  // namespace

void on_window_event(platform::App& app, const std::string& label, platform::WindowEvent& event) {
    const auto places = keeps_place(label) ? app.state().try_get<WindowPlaces>() : nullptr;
    switch (event.kind) {
        case Kind::Created:
            screen_share().window_created(app, label);
            if (places) place_new_window(app, label, *places);
            break;
        case Kind::Moved:
        case Kind::Resized:
            if (places)
                if (auto window = app.window_control(label)) places->spawn_saver(label, std::move(window));
            break;
        case Kind::CloseRequested:
            if (places)
                if (const auto window = app.window_control(label)) places->save_windows(label, *window);
            break;
        case Kind::Focused:
            if (is_main_window(label)) follow_start_up_list_on_focus(app);
            break;
        case Kind::Destroyed:
        case Kind::Blurred: break;
    }
}

}  // namespace velto::app::windows
