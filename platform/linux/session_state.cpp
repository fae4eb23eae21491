#include "platform/session_state.h"

#include "platform/sim/pc_state.h"

namespace velto::platform {

// The simulated desktop's session (the dev shell switches it).
bool session_disconnected() { return sim::session_disconnected().load(); }

}  // namespace velto::platform
