#pragma once
// Small signals of the interface that other parts send: a desktop notification under the product's
// name, the events that tell the home page something changed (to the notice layer first, then to
// the home window), and the request to bring up a part of the home page. Callable from any thread:
// the shell queues its own work; the home-page marks have their own locks.
#include <optional>
#include <string_view>

#include "app/windows/home_marks.h"
#include "platform/app_shell.h"

namespace velto::app::ui {

inline constexpr std::string_view kHomeNotice = "home-notice";

// A notification titled "velto" with the body, through the shell's notification service.
void notify(platform::App& app, std::string_view body);
// An event without payload to the "home-notice" layer, then to the "home" window.
void emit_to_home(platform::App& app, std::string_view event);
// Brings up the home and tells it the event once one of its windows is there: the home window may
// still be in the making (it is built on a thread of its own, after the web window is looked at),
// so the event waits up to 30 s for it.
void show_home_and_tell(platform::App& app, std::string_view event);
// The meetings waiting on this PC changed: "pending-changed" to the home, then the tray is redrawn.
void tell_pending_changed(platform::App& app);
// Keeps the part for the page's next status question, brings up the home and tells it "home-page".
void show_home_page(platform::App& app, std::optional<windows::HomePart> part);

}  // namespace velto::app::ui
