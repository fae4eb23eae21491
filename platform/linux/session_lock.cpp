#include "platform/session_lock.h"

namespace velto::platform {

// The simulated desktop has no lock screen.
bool session_locked() { return false; }

}  // namespace velto::platform
