#include "dev_service/peer_process.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>

namespace velto::dev_service {
namespace {

namespace fs = std::filesystem;

// The port of an address of /proc/net/tcp ("0100007F:C350": hexadecimal address, a colon, the
// hexadecimal port); -1 when it does not read.
int port_of(std::string_view address) {
    const auto colon = address.rfind(':');
    if (colon == std::string_view::npos) return -1;
    int port = 0;
    const auto digits = address.substr(colon + 1);
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port, 16);
    return ec == std::errc() && end == digits.data() + digits.size() ? port : -1;
}

// The inode of the socket whose local port is `from` and whose remote port is `to`, from one of the
// kernel's connection tables.
std::optional<std::string> socket_inode(const fs::path& table, int from, int to) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode))
            continue;
        if (port_of(local) == from && port_of(remote) == to && inode != "0") return inode;
    }
    return std::nullopt;
}

// The process of this user that holds the socket, by its open descriptors.
std::optional<fs::path> holder_of(const std::string& inode) {
    const std::string wanted = "socket:[" + inode + "]";
    std::error_code ec;
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string pid = it->path().filename().string();
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code fd_ec;
        for (fs::directory_iterator fd(it->path() / "fd", fd_ec), fd_end; !fd_ec && fd != fd_end; fd.increment(fd_ec)) {
            std::error_code link_ec;
            if (fs::read_symlink(fd->path(), link_ec).string() == wanted && !link_ec) return it->path();
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::vector<std::string>> loopback_peer_environment(int client_port, int service_port) {
    if (client_port <= 0 || service_port <= 0) return std::nullopt;
    auto inode = socket_inode("/proc/net/tcp", client_port, service_port);
    if (!inode) inode = socket_inode("/proc/net/tcp6", client_port, service_port);
    if (!inode) return std::nullopt;
    const auto process = holder_of(*inode);
    if (!process) return std::nullopt;
    std::ifstream in(*process / "environ", std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<std::string> out;
    for (std::string entry; std::getline(in, entry, '\0');)
        if (entry.find('=') != std::string::npos) out.push_back(std::move(entry));
    if (out.empty()) return std::nullopt;
    return out;
}

}  // namespace velto::dev_service
