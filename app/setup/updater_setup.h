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

// The tray's and the pages' "Restart to update": the install as a task.
void spawn_download_and_install(platform::App& app);
// The tray's "check for updates": a check, then the download as asked by the person; the result as
// a task's value.
updater::StepResult check_and_download(platform::App& app);

// The tray's "download the latest version": the download page in the person's language.
void open_download_page(platform::App& app);

// The script that tells a page of `origin` that the update state changed (only the top frame of a
// window that still shows that origin reacts).
std::string update_changed_script(std::string_view origin);

}  // namespace velto::app::setup
