#pragma once
// The dev shell's listening socket on 127.0.0.1. The HTTP server behind it (cpp-httplib) reads a
// request head without bound, times out per read only (a client sending a byte now and then never
// trips it) and queues every connection it accepts. The front door takes those jobs: it holds at
// most `max_connections` connections at once (more are closed at once), gives each one
// `head_time` to send a whole request head of at most `head_limit` bytes (431 or 408 otherwise),
// and only then joins it to the server, which listens behind it (on Linux on a Unix socket in a
// private folder, on Windows on a second port of 127.0.0.1) and answers one request per connection,
// so every request that comes in through the door passes its limits.
//
// One thread runs all connections; close() (or the destructor) stops it and ends every
// connection. Nothing here reads past the head: bodies and answers are passed on as they come.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <variant>

namespace velto::platform::dev_shell {

struct FrontDoorLimits {
    std::size_t max_connections = 64;
    std::size_t head_limit = 16 * 1024;
    std::chrono::milliseconds head_time{10'000};
};

// Where the server behind the door listens: a Unix socket's path (Linux), or a port of 127.0.0.1
// (Windows, where cpp-httplib listens on no Unix socket).
using InnerAddress = std::variant<std::filesystem::path, std::uint16_t>;

class FrontDoor {
public:
    // Listens on 127.0.0.1 at a free port and joins requests to the server at `inner`.
    static std::expected<std::unique_ptr<FrontDoor>, std::string> open(InnerAddress inner, FrontDoorLimits limits = {});
    virtual ~FrontDoor() = default;
    virtual int port() const = 0;
    virtual void close() = 0;
};

// A new folder only this user can enter, for the server's Unix socket; removed by the caller.
// Linux only.
std::expected<std::filesystem::path, std::string> private_socket_folder();

}  // namespace velto::platform::dev_shell
