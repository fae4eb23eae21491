#pragma once
// The let-go signal: one process-wide yes/no that says this PC is letting its recorder go (for
// another device of the same person, or because the session is being ended while a step still
// runs). While it is yes no download starts and a running one ends its serve; a link that comes up
// sets it back to no. Readers look at it at any time or wait for it among other waits.
#include "core/base/stop.h"

#include "core/base/signals.h"

namespace velto::core::recorder {

namespace velto_import {
// The let-go signal itself (the link is gone). Created on first use with the value no; lives for
// the whole process.
base::Watch<bool>& link_gone();
}  // namespace velto_import

namespace session {
// Returns once the value is yes (at once when it already is), or on `stop`. A watch whose sender is
// gone never says yes again: the wait then lasts until `stop`.
void wait_let_go(base::Watch<bool>::Receiver& let_go, core::base::StopToken stop);
}  // namespace session

}  // namespace velto::core::recorder
