#pragma once
// The window-event hook and the deep-link listener. The application's own windows ("home", "velto",
// "velto-local") are hidden rather than closed, so the program stays in the notification area; a
// sign-in callback link that arrives while the program runs goes to the sign-in flow. Both run on
// the event-loop thread; longer work is started as a task.
#include <string>
#include <vector>

#include "platform/app_shell.h"

namespace velto::app::setup {

// Whether the label is one of the application's own windows that a close only hides.
bool is_own_window(std::string_view label);

void on_window_event(platform::App& app, const std::string& label, platform::WindowEvent& event);

// The end of a page load in "velto" or "velto-local": a page change forgets the page's unsaved input.
void on_page_loaded(platform::App& app, const std::string& label);

// The links of one deep-link event: when every one is an address, each link of the application's
// scheme that no other part takes is handed to the sign-in callback, in order.
void on_deep_link_urls(platform::App& app, const std::vector<std::string>& urls);

}  // namespace velto::app::setup
