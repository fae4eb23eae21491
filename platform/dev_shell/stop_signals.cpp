#include "platform/dev_shell/stop_signals.h"
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <thread>

namespace velto::platform::dev_shell {
namespace {

// One pipe for the whole process, made by the first watch and never closed, so a handler that
// runs while a watch ends never writes to a closed (or reused) descriptor.
int g_pipe[2] = {-1, -1};
std::atomic<bool> g_watching{false};

constexpr int kSignals[] = {SIGTERM, SIGINT};

// When each kind was first heard by the watch now alive (monotonic nanoseconds; 0: not yet).
std::atomic<long long> g_first_heard[2] = {0, 0};
static_assert(std::atomic<long long>::is_always_lock_free);
// A repeat within 2 s is the same stop: a terminal's Ctrl+C reaches both scripts/run and velto,
// and the script passes it on to velto once more in case velto was not yet there to hear it.
constexpr long long kSameStopNs = 2'000'000'000;

// A kind heard by a watch that has ended keeps this handler while the process ends: a repeat of that
// stop (scripts/run passes a Ctrl+C on a moment later) would otherwise meet the default action and
// kill a velto that is just returning its exit code. The actions from before are kept here until
// then, and restored by the handler itself for a later repeat, or by the next watch's end.
struct sigaction g_before[2] = {};
bool g_kept[2] = {false, false};

long long monotonic_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Only async-signal-safe calls: clock_gettime, write, sigaction, raise, and lock-free atomics.
void on_stop_signal(int signal) {
    const int saved = errno;
    auto& first = g_first_heard[signal == kSignals[0] ? 0 : 1];
    const long long now = monotonic_ns();
    long long before = 0;
    if (first.compare_exchange_strong(before, now)) {
        const unsigned char byte = static_cast<unsigned char>(signal);
        [[maybe_unused]] auto n = write(g_pipe[1], &byte, 1);
    } else if (now - before > kSameStopNs) {
        // Asked again while the quit runs: it hangs, so the process ends at once (after a watch
        // has ended: the action from before answers it).
        const std::size_t kind = signal == kSignals[0] ? 0 : 1;
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        sigaction(signal, g_kept[kind] ? &g_before[kind] : &fallback, nullptr);
        raise(signal);
    }
    errno = saved;
}

// The first stop passed on, as its signal number; 0 while none came.
std::atomic<int> g_heard{0};

bool make_pipe() {
    static const bool made = pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) == 0;
    return made;
}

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
    for (auto& first : g_first_heard) first.store(0);

    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < 2; ++i) {
        sigaction(kSignals[i], &action, &impl->previous[i]);
        // The handler an ended watch kept stands for the action from before it; one somebody set
        // since then is the action to give back.
        if (g_kept[i] && impl->previous[i].sa_handler == on_stop_signal) impl->previous[i] = g_before[i];
        g_kept[i] = false;
    }

    impl->thread = std::thread([read_fd = g_pipe[0], stop_read = impl->stop_read, on_signal = std::move(on_signal)] {
        platform::set_thread_name("velto-signals");
        for (;;) {
            pollfd fds[2] = {{read_fd, POLLIN, 0}, {stop_read, POLLIN, 0}};
            if (poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[1].revents) return;
            unsigned char byte = 0;
            while (read(read_fd, &byte, 1) == 1) {
                int none = 0;
                g_heard.compare_exchange_strong(none, byte);
                on_signal(byte);
            }
        }
    });
    return std::unique_ptr<StopSignals>(new StopSignals(std::move(impl)));
}

StopSignals::~StopSignals() {
    // The previous actions first, so no signal is left unanswered, then the thread stops. A kind
    // already heard keeps its handler: its repeat is the same stop, the process is ending.
    for (int i = 0; i < 2; ++i) {
        if (g_first_heard[i].load() != 0) {
            g_before[i] = impl_->previous[i];
            g_kept[i] = true;
        } else {
            sigaction(kSignals[i], &impl_->previous[i], nullptr);
        }
    }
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

const char* stop_heard() {
    const int heard = g_heard.load();
    return heard == 0 ? nullptr : stop_signal_name(heard);
}

}  // namespace velto::platform::dev_shell
