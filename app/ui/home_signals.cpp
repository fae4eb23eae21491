/*
 * Passes signals to whichever home page is present, as the notice layer, the home window or both.
 * Events go only to windows that exist at that moment, so `show_home_and_tell` waits for one off
 * the main thread, while `show_home_page` stores its request first.
 */
#include "app/ui/home_signals.h"

#include <chrono>
#include <string>

#include "app/state/runtime.h"
#include "app/state/shell_life.h"
#include "app/state/subsystems.h"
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

namespace {

// Tests the same two labels that `emit_to_home` sends to, so a true answer means the event has a
// receiver.
bool home_is_there(platform::App& app) {
    for (const auto& w : app.windows())
        if (w.label == kHomeNotice || w.label == state::kHomeWindow) return true;
    return false;
}

}  // namespace

void show_home_and_tell(platform::App& app, std::string_view event) {
    auto live = state::LiveApp::of(app);
    // Off the main thread: bringing up the home may look at the web window first, which waits on
    // the shell's answers.
    state::command_runtime().spawn_blocking([live, event = std::string(event)] {
        show_home(*live);
        auto& clock = state::command_runtime().clock();
        for (int look = 0; look < 300 && !home_is_there(*live); ++look) clock.sleep_for(std::chrono::milliseconds(100));
        // Posted even when the 300 looks run out; with no window there, `emit_to_home` then sends
        // nothing.
        live->post([live, event] { emit_to_home(*live, event); });
    });
}

void tell_pending_changed(platform::App& app) {
    emit_to_home(app, "pending-changed");
    state::subsystems().tray->refresh(app);
}

void show_home_page(platform::App& app, std::optional<windows::HomePart> part) {
    // Stored before the home is brought up: a window still being built misses the event below, but
    // its page can find the part with its first status question.
    windows::request_home_part(part);
    show_home(app);
    emit_to_home(app, "home-page");
}

}  // namespace velto::app::ui
