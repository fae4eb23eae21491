/*
 * Holds two process-wide signals, each created on first use.
 */
#include "app/offline/notes_sync_wake.h"

namespace velto::app::offline {

session::StoredWake& notes_sync_wake() {
    // Never deleted, so it outlasts static destruction.
    static auto* wake = new session::StoredWake();
    return *wake;
}

std::atomic<std::uint64_t>& notes_sync_last_wait_ms() {
    static std::atomic<std::uint64_t> last{0};
    return last;
}

}  // namespace velto::app::offline
