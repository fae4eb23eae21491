#include "app/settings/link_state.h"

namespace velto::app::settings {

bool store(LinkState& record, std::uint64_t generation, std::uint8_t state, EventSender* events) {
    bool stored = false;
    {
        std::lock_guard guard(record.lock);
        if (generation == record.generation && state != record.state) {
            record.state = state;
            stored = true;
        }
    }
    // Emitted after the lock is released, so a listener that reads the state sees this value or a newer one.
    if (stored && events) events->emit_to(kWindowLabel, kChangedEvent);
    return stored;
}

}  // namespace velto::app::settings
