#pragma once
// The application's updater as this build wires it: the feeds, key and installer of the build's
// configuration, the meetings, dictations and voice edits it must not disturb, the indicator it
// tells the person on, usage, and the tray and pages it tells of changes. Made once by the set-up
// step (`make_updater`, which also tidies old installer folders and reads the last install's note),
// then reached through `updater::process_updater()`.
#include <functional>
#include <memory>

#include "app/updater/app_update.h"
#include "platform/app_shell.h"

namespace velto::app::config {
struct AppContext;
}  // namespace velto::app::config

namespace velto::app::setup {

void make_updater(platform::App& app, const config::AppContext& context);

// The script that tells a page of `origin` that the update state changed (only the top frame of a
// window that still shows that origin reacts).
std::string update_changed_script(std::string_view origin);

}  // namespace velto::app::setup
