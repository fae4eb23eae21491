#pragma once
// The compiled-in application configuration: identifier, version, deep-link schemes and plugin
// settings. Building it needs a deep stack, so it is built on a thread of its own.
#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

namespace velto::app {

#ifndef VELTO_VERSION
#define VELTO_VERSION "0.1.0"
#endif
// The error-tracking endpoint of this build; empty turns crash reports off.
#ifndef VELTO_CRASH_REPORTS_DSN
#define VELTO_CRASH_REPORTS_DSN ""
#endif

struct AppContext {
    std::string identifier;
    std::string product_name;
    std::string version;
    std::vector<std::string> deep_link_schemes;
    // Plugin settings by plugin name ("crash-reports": {"dsn", "environment"}, ...).
    nlohmann::json plugins = nlohmann::json::object();
};

// The built-in context.
AppContext build_app_context();

inline constexpr std::size_t kBigStackSize = 8 * 1024 * 1024;

// Runs `build` on a new thread with an 8 MiB stack and waits for it. A thread that cannot be made
// is fatal; a build that panics (throws) ends the process with exit code 101.
AppContext build_on_big_stack(const std::function<AppContext()>& build);

}  // namespace velto::app
