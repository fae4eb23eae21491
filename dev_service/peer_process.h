#pragma once
// The program at the other end of a loopback connection to the service, found as this machine's
// process table shows it: the PC a request came from, for handing a link back to that same program
// (two simulated PCs on one machine differ only by their environments), and the hand-over itself:
// velto started with the link, as the system starts it.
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

// Starts velto with the link as its only argument, as the system does for a link of its scheme: the
// running velto gets it through its second start. Started with the environment of the velto that
// began the sign-in (`starter`, as loopback_peer_environment found it), so the link reaches that
// PC's velto; without one, with the service's. The start is waited for on a thread of its own.
// None once it started; else why it could not be.
std::optional<std::string> hand_to_velto(const std::filesystem::path& velto, const std::string& link,
                                         const std::optional<std::vector<std::string>>& starter);

}  // namespace velto::dev_service
