/*
 * Fills a buffer from the kernel's getrandom, and hands out one shared source that is made on
 * first use.
 */
#include "platform/random.h"

#include <fmt/format.h>
#include <sys/random.h>
#include <cerrno>
#include <cstring>

namespace velto::platform {

std::expected<void, std::string> SystemRandom::fill(std::span<std::byte> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        ssize_t n = getrandom(out.data() + done, out.size() - done, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(fmt::format("The system random source failed: {}.", std::strerror(errno)));
        }
        // getrandom may give fewer bytes than asked, so the next round goes on behind those
        // already filled.
        done += static_cast<std::size_t>(n);
    }
    return {};
}

RandomSource& system_random() {
    // Never destroyed: tasks still running while the process ends may use it.
    static auto* source = new SystemRandom();
    return *source;
}

}  // namespace velto::platform
