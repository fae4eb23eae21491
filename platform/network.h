#pragma once
// The name of the network the PC is connected to now, for noticing a move to another network (the
// offline watch probes the server at once then). On Windows the names of the connected networks in
// the system's network list, those with internet access first; on Linux the simulated PC's
// connection with the interface and gateway of the default route. None when there is no connection
// or it cannot be read. One blocking system
// query per call (run it on the blocking pool); no state, no locks.
#include <optional>
#include <string>

namespace velto::platform {

std::optional<std::string> network_name();

}  // namespace velto::platform
