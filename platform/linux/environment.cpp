#include "platform/environment.h"

#include <cstdlib>

namespace velto::platform {

std::optional<std::string> SystemEnvironment::get(std::string_view name) const {
    const std::string key(name);
    if (const char* v = std::getenv(key.c_str())) return std::string(v);
    return std::nullopt;
}

const Environment& system_environment() {
    // Never destroyed: tasks that are still running while the process exits may still read it.
    static const auto* env = new SystemEnvironment;
    return *env;
}

}  // namespace velto::platform
