#include "platform/library_search.h"

#include <mutex>

#include "platform/development_starts.h"

namespace velto::platform {
namespace {

std::mutex& dropped_mutex() {
    static std::mutex mu;
    return mu;
}

std::vector<std::string>& dropped_names() {
    static auto* names = new std::vector<std::string>();
    return *names;
}

}  // namespace

std::vector<std::string> dropped_environment_variables() {
    std::lock_guard lk(dropped_mutex());
    return dropped_names();
}

// libcurl reads it through GetEnvironmentVariableA on Windows; the C library keeps a copy of its own.
bool drop_tls_key_log_variable() { return drop_environment_variable("SSLKEYLOGFILE"); }

std::vector<std::string> drop_web_runtime_switch_variables() {
    std::vector<std::string> dropped;
    for (const auto name : kWebRuntimeSwitchVariables)
        if (drop_environment_variable(name)) dropped.emplace_back(name);
    return dropped;
}

void drop_variables_at_load() {
    (void)drop_tls_key_log_variable();
    if (!development_starts_built()) (void)drop_web_runtime_switch_variables();
}

void note_dropped_environment_variable(std::string_view name) {
    std::lock_guard lk(dropped_mutex());
    dropped_names().emplace_back(name);
}

}  // namespace velto::platform
