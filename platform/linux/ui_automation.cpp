// Linux has no accessibility layer the program reads: the simulated desktop answers for its
// focused field.
#include "platform/ui_automation.h"

#include "platform/sim/desktop.h"

namespace velto::platform {

UiAutomation& system_ui_automation() { return static_cast<sim::SimDesktop&>(system_desktop()); }

}  // namespace velto::platform
