#pragma once
// The program at the other end of a loopback connection to the service, found as this machine's
// process table shows it: the PC a request came from, for handing a link back to that same program
// (two simulated PCs on one machine differ only by their environments).
#include <optional>
#include <string>
#include <vector>

namespace velto::dev_service {

// The environment of the process (of this user) that holds the client end of the TCP connection
// from 127.0.0.1:client_port to 127.0.0.1:service_port, as NAME=value entries; none when no process
// of this user holds it, or the process table cannot be read.
std::optional<std::vector<std::string>> loopback_peer_environment(int client_port, int service_port);

}  // namespace velto::dev_service
