#pragma once
// The program at the other end of a loopback connection to the service, found as this machine's
// process table shows it: the PC a request came from, for handing a link back to that same program
// (two simulated PCs on one machine differ only by their environments).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velto::dev_service {

// One TCP connection to the service, as the service's side sees it: the client's address and port,
// and the service's.
struct LoopbackConnection {
    std::string client_address;  // "127.0.0.1"
    int client_port = 0;
    std::string service_address;
    int service_port = 0;
};

// The inode of the client's end of the connection in one of the kernel's connection tables
// (/proc/net/tcp or tcp6): the line whose local address and port are the client's and whose remote
// address and port are the service's; none when no line holds all four.
std::optional<std::string> client_socket_inode(const std::filesystem::path& table,
                                               const LoopbackConnection& connection);

// The environment of the process (of this user) that holds the client end of the connection and
// runs the program file named `program_name` (velto, not a proxy or any other program between), as
// NAME=value entries; none when no such process holds it, when more than one does, or when the
// process table cannot be read.
std::optional<std::vector<std::string>> loopback_peer_environment(const LoopbackConnection& connection,
                                                                  std::string_view program_name);

}  // namespace velto::dev_service
