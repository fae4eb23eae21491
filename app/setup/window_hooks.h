#pragma once
// The window-event hook and the deep-link listener. The application's own windows ("home", "velto",
// "velto-local") are hidden rather than closed, so the program stays in the notification area; a
// sign-in callback link that arrives while the program runs goes to the sign-in flow. Both run on
// the event-loop thread; longer work is started as a task.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/offline/notes_sync_wake.h"
#include "app/ui/home_window.h"
#include "app/ui/notices.h"
#include "app/ui/web_window.h"
#include "platform/app_shell.h"

namespace velto::app::setup {

// What the window hook asks of the window module and the local pages, behind an interface that
// tests can replace: the close hint, the web window's focus, the app-shown event, and the offline
// notes copy's last wait and wake-up. (Focus and blur reach the usage part directly; the indicator
// is placed again by the hook itself, app/ui/pill.h; window places, capture protection and the
// start-up list have their own hook, which this one calls first; the home window's close and the
// account preferences refresh are the hook's own work.)
class WindowSide {
public:
    virtual ~WindowSide() = default;
    virtual void show_close_hint(platform::App& app) = 0;
    virtual void note_app_focus(platform::App& app, bool focused) = 0;
    // The local pages' last refresh, in ms of the process's uptime; none before the first.
    virtual std::optional<std::uint64_t> local_pages_refreshed_at() = 0;
    virtual void wake_local_refresh(platform::App& app) = 0;
    virtual void tell_app_shown(platform::App& app, std::string_view label) = 0;
};

// The form in use: the window module's and the offline notes copy's.
class ShellWindowSide final : public WindowSide {
public:
    void show_close_hint(platform::App& app) override { ui::show_close_hint(app); }
    void note_app_focus(platform::App&, bool focused) override { ui::note_app_focus(focused); }
    std::optional<std::uint64_t> local_pages_refreshed_at() override {
        return offline::notes_sync_last_wait_ms().load();
    }
    void wake_local_refresh(platform::App&) override { offline::notes_sync_wake().give(); }
    void tell_app_shown(platform::App& app, std::string_view label) override { ui::tell_app_shown(app, label); }
};

std::shared_ptr<WindowSide> window_side();
void set_window_side(std::shared_ptr<WindowSide> side);

// Whether the label is one of the application's own windows that a close only hides.
bool is_own_window(std::string_view label);

void on_window_event(platform::App& app, const std::string& label, platform::WindowEvent& event);

// The end of a page load in "velto" or "velto-local": a page change forgets the page's unsaved input.
void on_page_loaded(platform::App& app, const std::string& label);

// The links of one deep-link event: when every one is an address, each link of the application's
// scheme that no other part takes is handed to the sign-in callback, in order.
void on_deep_link_urls(platform::App& app, const std::vector<std::string>& urls);

}  // namespace velto::app::setup
