#pragma once
// The two signals of the offline notes copy that other parts of the program touch: the wake-up
// that ends the copy task's wait at once (the screens window's focus after a quiet minute, the
// recordings-changed page event), and when the task last began a wait, in ms of the process's
// uptime (0 until its first wait). Both process-wide; any thread.
#include <atomic>
#include <cstdint>

#include "app/session/account_gone.h"

namespace velto::app::offline {

session::StoredWake& notes_sync_wake();
std::atomic<std::uint64_t>& notes_sync_last_wait_ms();

}  // namespace velto::app::offline
