/*
 * Records whether the service can be reached, for one key at a time; the first caller to mark it
 * unreachable is told to run the watch.
 */
#include "app/offline/offline.h"

namespace velto::app::offline {

void reset(OfflineState& state) {
    state.key.reset();
    state.detail.reset();
    state.offline = false;
    state.watching = false;
    state.attempts = 0;
    // Counted up, never cleared, so a watch from before the reset can see that its number is
    // outdated.
    ++state.generation;
}

Marked OfflineRecord::mark_unreachable(std::string_view key, std::string_view detail) {
    std::lock_guard lk(mu_);
    // Taken before the reset, so it also reports the former key's state.
    const bool was_offline = state_.offline;
    if (!state_.key || *state_.key != key) {
        reset(state_);
        state_.key = std::string(key);
    }
    state_.offline = true;
    state_.detail = std::string(detail);
    if (state_.watching) return {true, state_.generation, was_offline};
    state_.watching = true;
    return {false, state_.generation, was_offline};
}

OfflineSnapshot OfflineRecord::snapshot() const {
    std::lock_guard lk(mu_);
    return {state_.offline, state_.offline ? retry_at_ms_.load() : 0, state_.detail};
}

OfflineRecord& record() {
    static OfflineRecord r;
    return r;
}

}  // namespace velto::app::offline
