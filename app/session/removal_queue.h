#pragma once
// The one removal queue of the process, through which the interface hands accounts the service
// reported as deleted to the removal of their local data, and the wake-up it shares with the
// gone-account marks (a new mark or a naming wakes the removal task too).
#include <memory>

#include "app/session/account_gone.h"

namespace velto::app::session {

std::shared_ptr<StoredWake> removal_wake();
std::shared_ptr<RemovalQueue> removal_queue();

}  // namespace velto::app::session
