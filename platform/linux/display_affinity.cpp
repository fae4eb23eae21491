#include "platform/display_affinity.h"

namespace velto::platform {

std::expected<std::uint32_t, std::string> read_windows_build() {
    return std::unexpected(std::string("this system is not Windows"));
}

}  // namespace velto::platform
