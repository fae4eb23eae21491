#include "dev_service/peer_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string_view>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "platform/file.h"
#include "platform/tree_removal.h"

extern char** environ;

namespace velto::dev_service {
namespace {

namespace fs = std::filesystem;

// An address and port of /proc/net/tcp or tcp6 ("0100007F:C350": the address's bytes as the
// kernel's words print them, a colon, the hexadecimal port) as "127.0.0.1" and 50000; an IPv6
// address reads only as the IPv4 address it maps. None when it does not read.
std::optional<std::pair<std::string, int>> address_of(std::string_view text) {
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    int port = 0;
    const auto digits = text.substr(colon + 1);
    if (const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port, 16);
        digits.empty() || ec != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    auto hex = text.substr(0, colon);
    const auto word_of = [](std::string_view eight) -> std::optional<std::uint32_t> {
        std::uint32_t word = 0;
        if (eight.size() != 8 || std::from_chars(eight.data(), eight.data() + 8, word, 16).ptr != eight.data() + 8)
            return std::nullopt;
        return word;
    };
    if (hex.size() == 32) {
        // ::ffff:a.b.c.d: two words of zero, the word of 0000FFFF (in either byte order), then the
        // IPv4 address's word.
        const auto mark = word_of(hex.substr(16, 8));
        if (hex.substr(0, 16) != "0000000000000000" || !mark ||
            (*mark != std::uint32_t{0xFFFF0000} && *mark != std::uint32_t{0x0000FFFF}))
            return std::nullopt;
        hex = hex.substr(24);
    }
    const auto word = word_of(hex);
    if (!word) return std::nullopt;
    // The kernel prints the address's bytes as one word of this machine's byte order.
    unsigned char bytes[4];
    std::memcpy(bytes, &*word, 4);
    return std::pair{fmt::format("{}.{}.{}.{}", bytes[0], bytes[1], bytes[2], bytes[3]), port};
}

// The processes of this user that hold the socket, by their open descriptors.
std::vector<fs::path> holders_of(const std::string& inode) {
    const std::string wanted = "socket:[" + inode + "]";
    std::vector<fs::path> out;
    const auto processes = platform::folder_names("/proc");
    if (!processes) return out;
    for (const auto& name : *processes) {
        const std::string pid = name.string();
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
        const fs::path process = fs::path("/proc") / name;
        const auto descriptors = platform::folder_names(process / "fd");
        if (!descriptors) continue;
        for (const auto& fd : *descriptors) {
            std::error_code link_ec;
            if (fs::read_symlink(process / "fd" / fd, link_ec).string() == wanted && !link_ec) {
                out.push_back(process);
                break;
            }
        }
    }
    return out;
}

// The file name of the program the process runs (a program rebuilt while it runs still counts).
std::string program_of(const fs::path& process) {
    std::error_code ec;
    std::string name = fs::read_symlink(process / "exe", ec).filename().string();
    if (ec) return {};
    constexpr std::string_view kDeleted = " (deleted)";
    if (name.ends_with(kDeleted)) name.resize(name.size() - kDeleted.size());
    return name;
}

}  // namespace

std::optional<std::string> client_socket_inode(const fs::path& table, const LoopbackConnection& connection) {
    const std::pair client{connection.client_address, connection.client_port};
    const std::pair service{connection.service_address, connection.service_port};
    // The kernel's tables hold a line per socket: a few MiB at the most.
    auto text = platform::read_whole(table, 64 << 20);
    if (!text) return std::nullopt;
    std::istringstream in(std::move(*text));
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode))
            continue;
        if (address_of(local) == client && address_of(remote) == service && inode != "0") return inode;
    }
    return std::nullopt;
}

std::optional<std::vector<std::string>> loopback_peer_environment(const LoopbackConnection& connection,
                                                                  std::string_view program_name) {
    if (connection.client_port <= 0 || connection.service_port <= 0 || program_name.empty()) return std::nullopt;
    auto inode = client_socket_inode("/proc/net/tcp", connection);
    if (!inode) inode = client_socket_inode("/proc/net/tcp6", connection);
    if (!inode) return std::nullopt;
    // A program velto started may hold the socket as well; only velto's own process is the asker.
    std::vector<fs::path> veltos;
    for (auto& holder : holders_of(*inode))
        if (program_of(holder) == program_name) veltos.push_back(std::move(holder));
    if (veltos.size() != 1) return std::nullopt;
    auto environment = platform::read_whole(veltos.front() / "environ", 4 << 20);
    if (!environment) return std::nullopt;
    std::istringstream in(std::move(*environment));
    std::vector<std::string> out;
    for (std::string entry; std::getline(in, entry, '\0');)
        if (entry.find('=') != std::string::npos) out.push_back(std::move(entry));
    if (out.empty()) return std::nullopt;
    return out;
}

std::optional<std::string> hand_to_velto(const std::filesystem::path& velto, const std::string& link,
                                         const std::optional<std::vector<std::string>>& starter) {
    std::string program = velto.string();
    // The link goes on its standard input, never in its command line, which every user of the PC
    // can read (it holds the sign-in's code).
    std::string from_input = "--link-from-stdin";
    std::vector<char*> argv{program.data(), from_input.data(), nullptr};
    int link_pipe[2];
    if (::pipe2(link_pipe, O_CLOEXEC) != 0) return fmt::format("no pipe for the link: {}", std::strerror(errno));
    std::vector<char*> envp;
    if (starter) {
        for (const auto& entry : *starter) envp.push_back(const_cast<char*>(entry.c_str()));
        envp.push_back(nullptr);
    }
    // velto starts as the system starts it: no signal blocked or ignored (this service waits for its
    // own stop signals with them blocked), and its output is nobody's: a second start prints the
    // running copy's dev shell address, token and all, and this service's output is its log.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, every;
    sigemptyset(&none);
    sigfillset(&every);
    sigdelset(&every, SIGKILL);
    sigdelset(&every, SIGSTOP);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &every);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_adddup2(&files, link_pipe[0], 0);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    // Nor does it get this service's log (its standard error) or any other of its descriptors (an
    // accepted socket, the world file): only what the system would give it.
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&files, 3);
    pid_t pid = 0;
    const int err =
        posix_spawn(&pid, program.c_str(), &files, &attributes, argv.data(), starter ? envp.data() : environ);
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
    ::close(link_pipe[0]);
    if (err == 0) {
        // A link is far shorter than a pipe holds: the write does not wait for the reader.
        const std::string line = link + "\n";
        (void)!::write(link_pipe[1], line.data(), line.size());
    }
    ::close(link_pipe[1]);
    if (err != 0) return fmt::format("{} could not be started: {}", program, std::strerror(err));
    std::thread([pid] {
        int status = 0;
        (void)waitpid(pid, &status, 0);
    }).detach();
    return std::nullopt;
}

}  // namespace velto::dev_service
