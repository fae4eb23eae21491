// The stored sync state of the offline notes as read back from its store: a state or none, and a
// state that reads is written back as a text that reads as the same.
#include <cstdlib>

#include "core/sync/sync_state.h"
#include "tests/fuzz/support/fuzz_support.h"

namespace notes_sync = velto::core::sync;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto state = notes_sync::read_state(velto::fuzz::text_of(data, size));
    if (!state) return 0;
    const auto again = notes_sync::read_state(notes_sync::state_text(*state));
    if (!again || notes_sync::state_text(*again) != notes_sync::state_text(*state)) std::abort();
    return 0;
}
