#include "platform/dev_shell/stop_signals.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

namespace velto::platform::dev_shell {
namespace {

// One pipe for the whole process, made by the first watch and never closed, so a handler that
// runs while a watch ends never writes to a closed (or reused) descriptor.
int g_pipe[2] = {-1, -1};
std::atomic<bool> g_watching{false};

void on_stop_signal(int signal) {
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] auto n = write(g_pipe[1], &byte, 1);
    errno = saved;
}

bool make_pipe() {
    static const bool made = pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) == 0;
    return made;
}

constexpr int kSignals[] = {SIGTERM, SIGINT};

}  // namespace

class StopSignals::Impl {
public:
    int stop_read = -1;
    int stop_write = -1;
    struct sigaction previous[2] = {};
    std::thread thread;

    ~Impl() {
        for (int fd : {stop_read, stop_write})
            if (fd >= 0) close(fd);
    }
};

StopSignals::StopSignals(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::unique_ptr<StopSignals> StopSignals::watch(std::function<void(int)> on_signal) {
    if (!make_pipe()) return nullptr;
    auto impl = std::make_unique<Impl>();
    int stop_pipe[2];
    if (pipe2(stop_pipe, O_CLOEXEC) != 0) return nullptr;
    impl->stop_read = stop_pipe[0];
    impl->stop_write = stop_pipe[1];
    if (g_watching.exchange(true)) return nullptr;
    // A signal that came while no one watched is not this watch's business.
    unsigned char stale = 0;
    while (read(g_pipe[0], &stale, 1) == 1) {}

    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (int i = 0; i < 2; ++i) sigaction(kSignals[i], &action, &impl->previous[i]);

    impl->thread = std::thread([read_fd = g_pipe[0], stop_read = impl->stop_read, on_signal = std::move(on_signal)] {
        for (;;) {
            pollfd fds[2] = {{read_fd, POLLIN, 0}, {stop_read, POLLIN, 0}};
            if (poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[1].revents) return;
            unsigned char byte = 0;
            while (read(read_fd, &byte, 1) == 1) on_signal(byte);
        }
    });
    return std::unique_ptr<StopSignals>(new StopSignals(std::move(impl)));
}

StopSignals::~StopSignals() {
    // The previous actions first, so no signal is left unanswered, then the thread stops.
    for (int i = 0; i < 2; ++i) sigaction(kSignals[i], &impl_->previous[i], nullptr);
    const char one = 1;
    [[maybe_unused]] auto n = write(impl_->stop_write, &one, 1);
    if (impl_->thread.joinable()) impl_->thread.join();
    g_watching.store(false);
}

const char* stop_signal_name(int signal) {
    switch (signal) {
        case SIGTERM: return "SIGTERM";
        case SIGINT: return "SIGINT";
        default: return "a stop signal";
    }
}

}  // namespace velto::platform::dev_shell
