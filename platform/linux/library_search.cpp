#include "platform/library_search.h"

#include <stdlib.h>

#include <cstdlib>
#include <string>

namespace velto::platform {
namespace {

bool drop_variable(std::string_view name) {
    const std::string text(name);
    const bool set = std::getenv(text.c_str()) != nullptr;
    ::unsetenv(text.c_str());
    if (set) note_dropped_environment_variable(name);
    return set;
}

}  // namespace

// The dynamic loader never searches the current folder unless told to (LD_LIBRARY_PATH, an rpath).
void keep_library_search_from_the_current_folder() {}

bool drop_tls_key_log_variable() { return drop_variable("SSLKEYLOGFILE"); }

std::vector<std::string> drop_web_runtime_switch_variables() {
    std::vector<std::string> dropped;
    for (const auto name : kWebRuntimeSwitchVariables)
        if (drop_variable(name)) dropped.emplace_back(name);
    return dropped;
}

}  // namespace velto::platform
