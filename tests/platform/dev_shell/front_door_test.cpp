#include "platform/dev_shell/front_door.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/exclusive_port.h"

namespace velto::platform::dev_shell {
namespace {

using namespace std::chrono_literals;

// A server behind the door, as the dev shell runs it: a Unix socket, one request per connection.
struct Behind {
    Behind() {
        folder = *private_socket_folder();
        server.set_address_family(AF_UNIX);
        server.set_keep_alive_max_count(1);
        server.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(req.body, "text/plain");
        });
        velto::platform::bind_exclusively(server);
        EXPECT_TRUE(server.bind_to_port(socket().string(), 80));
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::sleep_for(1ms);
    }
    ~Behind() {
        server.stop();
        thread.join();
        std::filesystem::remove_all(folder);
    }
    std::filesystem::path socket() const { return folder / "s.sock"; }

    std::filesystem::path folder;
    httplib::Server server;
    std::thread thread;
};

int connect_to(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    timeval wait{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    return fd;
}

void send_text(int fd, const std::string& text) { ::send(fd, text.data(), text.size(), MSG_NOSIGNAL); }

// Everything the door sends until it closes the connection (or five seconds pass).
std::string read_all(int fd) {
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
    return out;
}

std::string post_echo(int port, const std::string& body) {
    const int fd = connect_to(port);
    send_text(fd,
              "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    std::string answer = read_all(fd);
    ::close(fd);
    return answer;
}

TEST(FrontDoor, PassesWholeRequestsAndAnswersBothWays) {
    Behind behind;
    auto door = FrontDoor::open(behind.socket(), {});
    ASSERT_TRUE(door) << door.error();
    const std::string body(200'000, 'b');  // larger than one read, both ways
    const auto answer = post_echo((*door)->port(), body);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << answer.substr(0, 80);
    EXPECT_TRUE(answer.ends_with(body));
}

TEST(FrontDoor, RefusesHeadsTooLargeOrTooSlow) {
    Behind behind;
    auto door = FrontDoor::open(behind.socket(), {.max_connections = 8, .head_limit = 1024, .head_time = 300ms});
    ASSERT_TRUE(door) << door.error();
    const int port = (*door)->port();

    // One endless header line: answered once the limit is passed, the rest never read.
    int fd = connect_to(port);
    send_text(fd, "GET / HTTP/1.1\r\nX: " + std::string(4096, 'x'));
    EXPECT_TRUE(read_all(fd).starts_with("HTTP/1.1 431"));
    ::close(fd);

    // A byte now and then never completes the head in time (the drip outlasts the door's patience).
    fd = connect_to(port);
    std::thread drip([fd] {
        for (int i = 0; i < 20; ++i) {
            send_text(fd, "G");
            std::this_thread::sleep_for(50ms);
        }
    });
    const std::string answer = read_all(fd);
    drip.join();
    ::close(fd);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 408")) << answer;

    // A head just within the limit still passes.
    EXPECT_TRUE(post_echo(port, "ok").ends_with("ok"));
}

TEST(FrontDoor, MakesRoomByClosingTheOldestConnectionStillSendingItsHead) {
    Behind behind;
    auto door = FrontDoor::open(behind.socket(), {.max_connections = 2, .head_limit = 1024, .head_time = 5s});
    ASSERT_TRUE(door) << door.error();
    const int port = (*door)->port();
    const int first = connect_to(port);
    send_text(first, "G");
    std::this_thread::sleep_for(50ms);
    const int second = connect_to(port);
    send_text(second, "G");
    std::this_thread::sleep_for(100ms);  // both are taken before the third arrives

    // A whole request beyond the limit is answered; the oldest slow head is closed for it.
    EXPECT_TRUE(post_echo(port, "third").ends_with("third"));
    EXPECT_EQ(read_all(first), "");
    send_text(second, "ET / HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_TRUE(read_all(second).starts_with("HTTP/1.1 404"));
    ::close(first);
    ::close(second);
}

// A chunked body is held to the same limit as one with a length: refused with 413 and a JSON
// error once its chunks pass it, without the server reading the rest.
TEST(FrontDoor, CountsChunkedBodiesAgainstTheLimit) {
    Behind behind;
    auto door = FrontDoor::open(behind.socket(), {.body_limit = 100'000});
    ASSERT_TRUE(door) << door.error();
    const int port = (*door)->port();
    auto chunked_post = [&](std::size_t chunks, std::size_t chunk_size) {
        const int fd = connect_to(port);
        send_text(fd, "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n");
        const std::string chunk = fmt::format("{:x}\r\n{}\r\n", chunk_size, std::string(chunk_size, 'c'));
        for (std::size_t i = 0; i < chunks; ++i) send_text(fd, chunk);
        send_text(fd, "0\r\n\r\n");
        std::string answer = read_all(fd);
        ::close(fd);
        return answer;
    };
    const std::string within = chunked_post(9, 10'000);
    EXPECT_TRUE(within.starts_with("HTTP/1.1 200")) << within.substr(0, 80);
    EXPECT_TRUE(within.ends_with(std::string(90'000, 'c')));
    const std::string over = chunked_post(20, 10'000);
    EXPECT_TRUE(over.starts_with("HTTP/1.1 413")) << over.substr(0, 80);
    EXPECT_TRUE(over.ends_with(R"({"error":"the request body is too large"})")) << over;
    // One chunk that announces more than the limit is refused before its data comes.
    const int fd = connect_to(port);
    send_text(fd, "POST /echo HTTP/1.1\r\nHost: x\r\ntransfer-encoding: gzip, Chunked\r\n\r\nfffffffff\r\n");
    EXPECT_TRUE(read_all(fd).starts_with("HTTP/1.1 413"));
    ::close(fd);
}

TEST(ChunkedBodyCount, FollowsTheChunkSizes) {
    struct Case {
        std::vector<std::string> pieces;  // fed one after the other
        bool within;
        std::uint64_t total;
    };
    const Case cases[] = {
        {{"5\r\nhello\r\n0\r\n\r\n"}, true, 5},
        {{"5", "\r", "\nhel", "lo\r\n", "A;ext=1\r\n0123456789\r\n0\r\n\r\n"}, true, 15},
        {{"a\r\n0123456789\r\nb\r\n"}, false, 21},
        {{"1000000000000000\r\n"}, false, 0},
        {{"zz\r\n"}, true, 0},                        // framing it cannot follow: counted no further
        {{"4\r\nabcd\r\n0\r\n\r\nff\r\n"}, true, 4},  // after the last chunk nothing counts
    };
    for (const auto& c : cases) {
        ChunkedBodyCount count(20);
        bool within = true;
        for (const auto& piece : c.pieces) within = within && count.feed(piece);
        EXPECT_EQ(within, c.within) << c.pieces[0];
        EXPECT_EQ(count.total(), c.total) << c.pieces[0];
    }
}

}  // namespace
}  // namespace velto::platform::dev_shell
