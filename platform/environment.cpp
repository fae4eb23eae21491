#include "platform/environment.h"

#include <cstdlib>

namespace velto::platform {

std::optional<std::string> SystemEnvironment::get(std::string_view name) const {
    const std::string key(name);
    if (const char* v = std::getenv(key.c_str())) return std::string(v);
    return std::nullopt;
}

void MapEnvironment::unset(std::string_view name) {
    if (auto it = vars_.find(name); it != vars_.end()) vars_.erase(it);
}

std::optional<std::string> MapEnvironment::get(std::string_view name) const {
    if (auto it = vars_.find(name); it != vars_.end()) return it->second;
    return std::nullopt;
}

const Environment& system_environment() {
    // Never destroyed: tasks that are still running while the process exits may still read it.
    static const auto* env = new SystemEnvironment;
    return *env;
}

}  // namespace velto::platform
