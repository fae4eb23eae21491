// Linux has no system hot keys of its own: the key is watched on the simulated desktop the process
// uses (the one the dev shell shows).
#include "platform/hot_key.h"

#include "platform/desktop.h"
#include "platform/sim/hot_key.h"

namespace velto::platform {

std::expected<std::unique_ptr<HotKeyThread>, std::string> register_hot_key(HotKeyCombo combo, HotKeyCallback callback) {
    auto* desktop = dynamic_cast<sim::SimDesktop*>(&system_desktop());
    if (!desktop) return std::unexpected(std::string("no simulated desktop"));
    return sim::register_hot_key(*desktop, combo, std::move(callback));
}

}  // namespace velto::platform
