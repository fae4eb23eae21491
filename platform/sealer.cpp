#include "platform/sealer.h"

namespace velto::platform {

std::expected<std::string, std::string> KeylessSealer::seal(std::string_view, std::string_view) const {
    return std::unexpected(std::string(kNoOwnerKeyText));
}

std::expected<std::string, std::string> KeylessSealer::open(std::string_view, std::string_view) const {
    return std::unexpected(std::string(kNoOwnerKeyText));
}

const KeylessSealer& keyless_sealer() {
    // Never destroyed: tasks still running while the process ends may use it.
    static const auto* sealer = new KeylessSealer();
    return *sealer;
}

}  // namespace velto::platform
