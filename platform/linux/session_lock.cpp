#include "platform/session_lock.h"

#include "platform/desktop.h"
#include "platform/sim/desktop.h"

namespace velto::platform {

// The simulated desktop's lock screen.
bool session_locked() {
    auto* desktop = dynamic_cast<sim::SimDesktop*>(&system_desktop());
    return desktop && desktop->locked();
}

}  // namespace velto::platform
