// One test at a time on velto's development ports (127.0.0.1:4000 and its web application's 3000):
// the test programs run as shards side by side, and a second service there would fail to bind, or
// take the first one's requests. Held from before the service starts until after it stopped.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

namespace velto::test {

// A run of the tests that another test started while it holds the turn (this variable set to 1)
// takes none.
inline constexpr const char* kDevelopmentPortTurnHeld = "VELTO_TEST_PORT_4000_TURN_HELD";

class DevelopmentPortTurn {
public:
    DevelopmentPortTurn() {
        if (const char* held = std::getenv(kDevelopmentPortTurnHeld); held && std::string_view(held) == "1") return;
        fd_ = ::open("/tmp/velto-test-port-4000.lock", O_CREAT | O_RDWR | O_CLOEXEC, 0600);
        if (fd_ >= 0) (void)::flock(fd_, LOCK_EX);
    }
    ~DevelopmentPortTurn() {
        if (fd_ >= 0) ::close(fd_);
    }
    DevelopmentPortTurn(const DevelopmentPortTurn&) = delete;
    DevelopmentPortTurn& operator=(const DevelopmentPortTurn&) = delete;

private:
    int fd_ = -1;
};

}  // namespace velto::test
