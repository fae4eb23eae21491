#include "platform/dev_shell/front_door.h"
#include "platform/process.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio.hpp>
#include <deque>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

namespace velto::platform::dev_shell {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

#ifdef _WIN32
using Inner = tcp;
Inner::endpoint inner_endpoint(const InnerAddress& inner) {
    return {asio::ip::make_address_v4("127.0.0.1"), std::get<std::uint16_t>(inner)};
}
#else
using Inner = asio::local::stream_protocol;
Inner::endpoint inner_endpoint(const InnerAddress& inner) {
    return Inner::endpoint(std::get<std::filesystem::path>(inner).string());
}
#endif

constexpr std::string_view kHeadEnd = "\r\n\r\n";
constexpr std::string_view kTooLarge =
    "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
constexpr std::chrono::milliseconds kDrainTime{1000};
constexpr std::chrono::milliseconds kCloseTime{500};
constexpr std::string_view kTooSlow = "HTTP/1.1 408 Request Timeout\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

std::string body_too_large_answer() {
    const std::string body = fmt::format(R"({{"error":"{}"}})", kBodyTooLargeText);
    return fmt::format(
        "HTTP/1.1 413 Payload Too Large\r\nContent-Type: application/json\r\nContent-Length: {}\r\nConnection: "
        "close\r\n\r\n{}",
        body.size(), body);
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether a request head names a chunked body (a Transfer-Encoding header that lists "chunked").
bool names_chunked_body(std::string_view head) {
    std::string lowered(head.size(), '\0');
    std::transform(head.begin(), head.end(), lowered.begin(), lower);
    for (std::size_t at = lowered.find("\r\ntransfer-encoding:"); at != std::string::npos;
         at = lowered.find("\r\ntransfer-encoding:", at + 1)) {
        const auto end = lowered.find("\r\n", at + 2);
        if (lowered.substr(at, end - at).find("chunked") != std::string::npos) return true;
    }
    return false;
}

// One client connection: first its head, then both directions passed on until either side ends.
class Link : public std::enable_shared_from_this<Link> {
public:
    Link(tcp::socket client, Inner::endpoint inner, const FrontDoorLimits& limits,
         std::shared_ptr<std::atomic<std::size_t>> open)
        : client_(std::move(client)),
          server_(client_.get_executor()),
          timer_(client_.get_executor()),
          inner_(std::move(inner)),
          limits_(limits),
          open_(std::move(open)) {}
    ~Link() { open_->fetch_sub(1); }

    // Still sending its head: such a connection may be closed to make room for a new one.
    bool waiting_for_head() const { return !done_ && !joined_; }
    void make_room() {
        if (waiting_for_head()) end();
    }

    void start() {
        timer_.expires_after(limits_.head_time);
        timer_.async_wait([self = shared_from_this()](error_code ec) {
            if (!ec && !self->joined_) self->refuse(std::string(kTooSlow));
        });
        read_head();
    }

private:
    void read_head() {
        const std::size_t have = head_.size();
        head_.resize(limits_.head_limit + 1);
        client_.async_read_some(asio::buffer(head_.data() + have, head_.size() - have),
                                [self = shared_from_this(), have](error_code ec, std::size_t n) {
                                    // Refused meanwhile: the answer's write ends the link.
                                    if (self->done_) return;
                                    self->head_.resize(have + n);
                                    if (ec) return self->end();
                                    self->on_head_bytes(have);
                                });
    }

    void on_head_bytes(std::size_t had) {
        // The end may straddle the previous read.
        const std::size_t from = had >= kHeadEnd.size() ? had - (kHeadEnd.size() - 1) : 0;
        const auto at = std::string_view(head_).find(kHeadEnd, from);
        if (at != std::string_view::npos && at + kHeadEnd.size() <= limits_.head_limit) {
            timer_.cancel();
            if (names_chunked_body(std::string_view(head_).substr(0, at + 2))) {
                chunks_.emplace(limits_.body_limit);
                // The first read may have brought the start of the body along.
                if (!chunks_->feed(std::string_view(head_).substr(at + kHeadEnd.size())))
                    return refuse(body_too_large_answer());
            }
            return join();
        }
        if (head_.size() > limits_.head_limit || at != std::string_view::npos) return refuse(std::string(kTooLarge));
        read_head();
    }

    // Answers the client and ends the connection; a request already joined is cut off from the server.
    void refuse(std::string answer) {
        if (done_) return;
        done_ = true;
        error_code ignored;
        client_.cancel(ignored);
        server_.close(ignored);
        answer_ = std::move(answer);
        asio::async_write(client_, asio::buffer(answer_), [self = shared_from_this()](error_code ec, std::size_t) {
            if (ec) return self->end();
            // Closing with unread bytes would reset the connection and could take the answer with it:
            // finish sending, then read and drop what still comes, for a short while.
            error_code unused;
            self->client_.shutdown(tcp::socket::shutdown_send, unused);
            self->timer_.expires_after(kDrainTime);
            self->timer_.async_wait([self](error_code) { self->end(); });
            self->drain();
        });
    }

    void drain() {
        client_.async_read_some(asio::buffer(up_), [self = shared_from_this()](error_code ec, std::size_t) {
            if (ec) return self->end();
            self->drain();
        });
    }

    void join() {
        joined_ = true;
        server_.async_connect(inner_, [self = shared_from_this()](error_code ec) {
            if (ec) return self->end();
            asio::async_write(self->server_, asio::buffer(self->head_), [self](error_code wec, std::size_t) {
                if (wec) return self->end();
                self->pump(self->client_, self->server_, self->up_, Direction::Up);
                self->pump(self->server_, self->client_, self->down_, Direction::Down);
            });
        });
    }

    enum class Direction { Up, Down };

    template <class From, class To>
    void pump(From& from, To& to, std::array<char, 16 * 1024>& buffer, Direction direction) {
        from.async_read_some(asio::buffer(buffer), [self = shared_from_this(), &from, &to, &buffer, direction](
                                                       error_code ec, std::size_t n) {
            if (self->done_) return;  // refused or ended meanwhile
            if (ec) {
                // The client finished sending: the server still answers. The server finished:
                // done.
                if (direction == Direction::Up && ec == asio::error::eof) {
                    error_code ignored;
                    self->server_.shutdown(Inner::socket::shutdown_send, ignored);
                    return;
                }
                return self->end();
            }
            if (direction == Direction::Up && self->chunks_ && !self->chunks_->feed(std::string_view(buffer.data(), n)))
                return self->refuse(body_too_large_answer());
            asio::async_write(to, asio::buffer(buffer.data(), n),
                              [self, &from, &to, &buffer, direction](error_code wec, std::size_t) {
                                  if (self->done_) return;
                                  if (wec) return self->end();
                                  self->pump(from, to, buffer, direction);
                              });
        });
    }

    void end() {
        done_ = true;
        error_code ignored;
        timer_.cancel();
        client_.close(ignored);
        server_.close(ignored);
    }

    tcp::socket client_;
    Inner::socket server_;
    asio::steady_timer timer_;
    Inner::endpoint inner_;
    FrontDoorLimits limits_;
    std::shared_ptr<std::atomic<std::size_t>> open_;
    std::string head_;
    std::string answer_;
    std::optional<ChunkedBodyCount> chunks_;  // counts a chunked body's data
    std::array<char, 16 * 1024> up_{};
    std::array<char, 16 * 1024> down_{};
    bool done_ = false;
    bool joined_ = false;
};

class AsioFrontDoor final : public FrontDoor {
public:
    AsioFrontDoor(const InnerAddress& inner, FrontDoorLimits limits)
        : acceptor_(io_), inner_(inner_endpoint(inner)), limits_(limits) {}
    ~AsioFrontDoor() override { close(); }

    std::expected<void, std::string> listen() {
        error_code ec;
        const tcp::endpoint at(asio::ip::make_address_v4("127.0.0.1"), 0);
        acceptor_.open(at.protocol(), ec);
        if (!ec) acceptor_.bind(at, ec);
        if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
        if (ec) return std::unexpected(fmt::format("The dev shell could not listen on 127.0.0.1: {}", ec.message()));
        port_ = acceptor_.local_endpoint().port();
        accept();
        thread_ = std::thread([this] {
            platform::set_thread_name("shell-door");
            io_.run();
        });
        return {};
    }

    int port() const override { return port_; }

    // Takes no new connections, lets those under way pass on what the server still sends (the answer
    // to a quit, say) until the server has closed them or kCloseTime has passed, then ends the rest.
    void close() override {
        if (!thread_.joinable()) return;
        asio::post(io_, [this] {
            error_code ignored;
            acceptor_.close(ignored);
        });
        const auto until = std::chrono::steady_clock::now() + kCloseTime;
        while (open_->load() > 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        io_.stop();
        thread_.join();
    }

private:
    void accept() {
        acceptor_.async_accept([this](error_code ec, tcp::socket client) {
            if (ec == asio::error::operation_aborted) return;
            if (!ec) {
                forget_settled();
                if (open_->load() >= limits_.max_connections && !make_room()) {
                    error_code ignored;
                    client.close(ignored);
                } else {
                    open_->fetch_add(1);
                    auto link = std::make_shared<Link>(std::move(client), inner_, limits_, open_);
                    arrivals_.push_back(link);
                    link->start();
                }
            }
            accept();
        });
    }

    // Drops the front entries that no longer send a head (a connection sends its head for at most
    // `head_time`, so the list stays short).
    void forget_settled() {
        while (!arrivals_.empty()) {
            const auto front = arrivals_.front().lock();
            if (front && front->waiting_for_head()) return;
            arrivals_.pop_front();
        }
    }

    // Closes the oldest connection still sending its head; false when every connection has sent
    // its head (those are answered soon and make room themselves). The closed one is counted out when
    // its last handler has run; until then the door holds one connection more than its limit.
    bool make_room() {
        while (!arrivals_.empty()) {
            auto oldest = arrivals_.front().lock();
            arrivals_.pop_front();
            if (oldest && oldest->waiting_for_head()) {
                oldest->make_room();
                return true;
            }
        }
        return false;
    }

    asio::io_context io_;
    tcp::acceptor acceptor_;
    Inner::endpoint inner_;
    FrontDoorLimits limits_;
    std::shared_ptr<std::atomic<std::size_t>> open_ = std::make_shared<std::atomic<std::size_t>>(0);
    std::deque<std::weak_ptr<Link>> arrivals_;  // in the order they came, for make_room
    int port_ = 0;
    std::thread thread_;
};

}  // namespace

bool ChunkedBodyCount::end_size_line() {
    if (size_ == 0) {
        state_ = State::Done;  // the last chunk: trailers may follow, no more data
        return true;
    }
    total_ += size_;
    if (total_ > limit_) return false;
    left_ = size_;
    size_ = 0;
    digits_ = 0;
    state_ = State::Data;
    return true;
}

bool ChunkedBodyCount::feed(std::string_view bytes) {
    // A size of more than 15 hexadecimal digits is past any limit.
    constexpr int kMostDigits = 15;
    for (std::size_t i = 0; i < bytes.size() && state_ != State::Done; ++i) {
        const char c = bytes[i];
        switch (state_) {
            case State::Size: {
                const int digit = c >= '0' && c <= '9'   ? c - '0'
                                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                  : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                         : -1;
                if (digit >= 0) {
                    if (++digits_ > kMostDigits) return false;
                    size_ = size_ * 16 + static_cast<std::uint64_t>(digit);
                } else if (digits_ > 0 && (c == ';' || c == ' ' || c == '\t')) {
                    state_ = State::Extension;
                } else if (digits_ > 0 && c == '\r') {
                    state_ = State::SizeEnd;
                } else {
                    state_ = State::Done;
                }
                break;
            }
            case State::Extension:
                if (c == '\n' && !end_size_line()) return false;
                break;
            case State::SizeEnd:
                if (c != '\n') {
                    state_ = State::Done;
                } else if (!end_size_line()) {
                    return false;
                }
                break;
            case State::Data: {
                const auto take = std::min<std::uint64_t>(left_, bytes.size() - i);
                left_ -= take;
                i += static_cast<std::size_t>(take) - 1;
                if (left_ == 0) state_ = State::DataEnd;
                break;
            }
            case State::DataEnd:
                if (c == '\n')
                    state_ = State::Size;
                else if (c != '\r')
                    state_ = State::Done;
                break;
            case State::Done: break;
        }
    }
    return true;
}

std::expected<std::unique_ptr<FrontDoor>, std::string> FrontDoor::open(InnerAddress inner, FrontDoorLimits limits) {
    auto door = std::make_unique<AsioFrontDoor>(inner, limits);
    if (auto ok = door->listen(); !ok) return std::unexpected(ok.error());
    return door;
}

}  // namespace velto::platform::dev_shell
