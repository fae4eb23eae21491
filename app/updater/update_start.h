#pragma once
// Starts the background checks of the screens pack and the speech model, each on the run time's
// blocking pool for the process's life, when the build's configuration holds the update key and
// the feed's address.
namespace velto::app::config {
struct AppContext;
}  // namespace velto::app::config
namespace velto::platform {
class App;
}  // namespace velto::platform

namespace velto::app::updater {

void start_update_loops(platform::App& app, const config::AppContext& context);

}  // namespace velto::app::updater
