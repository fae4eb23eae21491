#include "platform/network_state.h"

#include "platform/sim/pc_state.h"

// The simulated PC's connection, as the dev shell or a test set it.

namespace velto::platform::network_state {

bool connection_is_metered() { return sim::network().metered; }

std::optional<std::string> network_name() { return sim::network().name; }

bool has_connection() { return sim::network().name.has_value(); }

bool known_without_connection() { return !has_connection(); }

}  // namespace velto::platform::network_state
