// The real velto's dev shell under a hostile local client: many connections that send their heads
// a byte at a time do not keep a person's requests out, and a chunked body is held to the same
// size limit as one with a length.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/dev_shell_client.h"
#include "tests/support/velto_home.h"

namespace velto::test::dev_shell_limits_test {
namespace {

using namespace std::chrono_literals;

int port_of(const std::string& address) {
    // http://127.0.0.1:<port>/shell/?token=...
    const auto colon = address.find(':', std::string("http://").size());
    return std::stoi(address.substr(colon + 1));
}

std::string token_of(const std::string& address) { return address.substr(address.find("token=") + 6); }

int connect_to(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    timeval wait{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    return fd;
}

bool send_text(int fd, std::string_view text) {
    return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

bool readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}

TEST(DevShellLimits, SixtyFourSlowConnectionsDoNotKeepRequestsOut) {
    VeltoHome home;
    ChildProcess velto(velto_binary(), {"--background"}, home.env);
    DevShellClient shell(velto);
    ASSERT_TRUE(shell.ok());
    const int port = port_of(shell.address());

    // 64 connections that send their heads a byte now and then, opened again whenever one is closed.
    std::atomic<bool> stop{false};
    std::atomic<int> reopened{0};
    std::atomic<int> open{0};
    std::thread slow([&] {
        std::vector<int> fds(64, -1);
        while (!stop.load()) {
            for (auto& fd : fds) {
                if (fd >= 0 && (readable(fd) || !send_text(fd, "G"))) {
                    ::close(fd);
                    fd = -1;
                    ++reopened;
                }
                if (fd < 0) {
                    fd = connect_to(port);
                    if (fd >= 0) send_text(fd, "G");
                }
            }
            open = static_cast<int>(std::count_if(fds.begin(), fds.end(), [](int fd) { return fd >= 0; }));
            std::this_thread::sleep_for(100ms);
        }
        for (int fd : fds)
            if (fd >= 0) ::close(fd);
    });
    ASSERT_TRUE(eventually([&] { return open.load() == 64; }));
    std::this_thread::sleep_for(200ms);  // the door holds all 64

    int answered = 0;
    for (int i = 0; i < 20; ++i)
        if (shell.control("GET", "/shell/desktop").status == 200) ++answered;
    EXPECT_EQ(answered, 20);
    EXPECT_TRUE(eventually([&] { return reopened.load() > 0; }, 5s)) << "the door closed slow heads to make room";
    stop = true;
    slow.join();

    // The door lets the closed heads go in its own time; a busy machine may take a few seconds.
    EXPECT_TRUE(eventually([&] { return shell.control("POST", "/shell/tray/menu/quit").status == 200; }, 15s));
    EXPECT_EQ(velto.wait(), 0);
}

TEST(DevShellLimits, AChunkedBodyOverTheLimitIsRefusedWithAJsonError) {
    VeltoHome home;
    ChildProcess velto(velto_binary(), {"--background"}, home.env);
    DevShellClient shell(velto);
    ASSERT_TRUE(shell.ok());
    const int port = port_of(shell.address());

    // 65 MiB in chunks of 1 MiB, with the control token, sent until the answer comes.
    const int fd = connect_to(port);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(send_text(fd, "POST /shell/microphone/wav HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                  "\r\nX-Velto-Token: " + token_of(shell.address()) +
                                  "\r\nTransfer-Encoding: chunked\r\n\r\n"));
    const std::string chunk = "100000\r\n" + std::string(1 << 20, 'x') + "\r\n";
    for (int i = 0; i < 80 && !readable(fd); ++i)
        if (!send_text(fd, chunk)) break;
    std::string answer;
    char buffer[4096];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 413")) << answer.substr(0, 200);
    EXPECT_TRUE(answer.ends_with(R"({"error":"the request body is too large"})")) << answer.substr(0, 400);

    // velto goes on answering.
    EXPECT_EQ(shell.control("GET", "/shell/desktop").status, 200);
    EXPECT_EQ(shell.control("POST", "/shell/tray/menu/quit").status, 200);
    EXPECT_EQ(velto.wait(), 0);
}

}  // namespace
}  // namespace velto::test::dev_shell_limits_test
