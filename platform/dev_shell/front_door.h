#pragma once
// The dev shell's listening socket on 127.0.0.1. The HTTP server behind it (cpp-httplib) reads a
// request head without bound, times out per read only (a client sending a byte now and then never
// trips it), queues every connection it accepts and reads a chunked body without limit. The front
// door takes those jobs: it holds at most `max_connections` connections at once (a new one beyond
// them closes the oldest connection still sending its head, so slow clients cannot keep others
// out), gives each one `head_time` to send a whole request head of at most `head_limit` bytes (431
// or 408 otherwise), and only then joins it to the server, which listens on a Unix socket in a
// private folder and answers one request per connection, so every request passes the door. A
// chunked body is counted as it passes: past `body_limit` bytes of data the request is cut off
// from the server and answered 413 with a JSON error.
//
// One thread runs all connections; close() (or the destructor) stops it and ends every
// connection. Nothing here keeps a body: bodies and answers are passed on as they come.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace velto::platform::dev_shell {

struct FrontDoorLimits {
    std::size_t max_connections = 64;
    std::size_t head_limit = 16 * 1024;
    std::chrono::milliseconds head_time{10'000};
    std::uint64_t body_limit = 64u * 1024u * 1024u;
};

// The answer to a body over the limit: {"error":"the request body is too large"}.
inline constexpr std::string_view kBodyTooLargeText = "the request body is too large";

// Counts the data of a chunked request body from its chunk sizes as the bytes pass, keeping none
// of them. Framing it cannot follow ends the count (the server refuses such a body itself).
class ChunkedBodyCount {
public:
    explicit ChunkedBodyCount(std::uint64_t limit) : limit_(limit) {}
    // False once the chunks announced more than the limit.
    bool feed(std::string_view bytes);
    std::uint64_t total() const { return total_; }

private:
    enum class State { Size, Extension, SizeEnd, Data, DataEnd, Done };
    bool end_size_line();

    std::uint64_t limit_;
    State state_ = State::Size;
    std::uint64_t size_ = 0;
    int digits_ = 0;
    std::uint64_t left_ = 0;
    std::uint64_t total_ = 0;
};

class FrontDoor {
public:
    // Listens on 127.0.0.1 at a free port and joins requests to the Unix socket `inner`.
    static std::expected<std::unique_ptr<FrontDoor>, std::string> open(std::filesystem::path inner,
                                                                       FrontDoorLimits limits = {});
    virtual ~FrontDoor() = default;
    virtual int port() const = 0;
    virtual void close() = 0;
};

// A new folder only this user can enter, for the server's Unix socket; removed by the caller.
std::expected<std::filesystem::path, std::string> private_socket_folder();

}  // namespace velto::platform::dev_shell
