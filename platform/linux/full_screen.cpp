#include "platform/full_screen.h"

#include "platform/desktop.h"
#include "platform/sim/desktop.h"

// The window in front on Linux is that of the simulated desktop the dev shell shows.

namespace velto::platform {

FrontWindowFacts front_window_facts() {
    if (const auto* desktop = dynamic_cast<const sim::SimDesktop*>(&system_desktop()))
        return desktop->front_window_facts();
    return {};
}

}  // namespace velto::platform
