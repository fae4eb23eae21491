#include "platform/power.h"

#include <windows.h>

#include "platform/windows/power_throttling.h"
#include "platform/windows/wide_text.h"

namespace velto::platform {

std::expected<void, std::string> set_power_throttling(Throttling throttling) {
    PROCESS_POWER_THROTTLING_STATE state{};
    state.Version = PROCESS_POWER_THROTTLING_CURRENT_VERSION;
    // Control mask with a zero state mask: "never throttle execution speed". Both masks zero give
    // the decision back to the system.
    state.ControlMask = throttling == Throttling::Off ? PROCESS_POWER_THROTTLING_EXECUTION_SPEED : 0;
    state.StateMask = 0;
    if (!SetProcessInformation(GetCurrentProcess(), ProcessPowerThrottling, &state, sizeof state))
        return std::unexpected(system_error_text(GetLastError()));
    return {};
}

// A refused switch changes nothing for the caller: the work runs, perhaps more slowly.
void keep_full_speed(Pace pace) {
    [[maybe_unused]] auto result =
        set_power_throttling(pace == Pace::Full ? Throttling::Off : Throttling::SystemDecides);
}

}  // namespace velto::platform
