#pragma once
// Starts the background update tasks for the build's update configuration, each on a thread of its
// own for the process's life, in this order: the screens pack, the application (when the
// process updater exists), the speech model; each only when the configuration holds the update
// key and its feed's address. With none of them it logs that updates are off.
#include <optional>
#include <string>

namespace velto::app::config {
struct AppContext;
}  // namespace velto::app::config
namespace velto::platform {
class App;
}  // namespace velto::platform

namespace velto::app::updater {

void start_update_loops(platform::App& app, const config::AppContext& context);

// Trust only the authorities of this PEM file for every update feed: a test build against a loopback
// https feed sets it before the start; the shipped program never does.
void trust_only(std::string pem_file);
std::optional<std::string> trusted_authority_file();

}  // namespace velto::app::updater
