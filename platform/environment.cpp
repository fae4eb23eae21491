// The environment a test or a caller makes up; the system's own is in platform/linux/ and
// platform/windows/.
#include "platform/environment.h"

namespace velto::platform {

void MapEnvironment::unset(std::string_view name) {
    if (auto it = vars_.find(name); it != vars_.end()) vars_.erase(it);
}

std::optional<std::string> MapEnvironment::get(std::string_view name) const {
    if (auto it = vars_.find(name); it != vars_.end()) return it->second;
    return std::nullopt;
}

}  // namespace velto::platform
