#include "platform/process_control.h"

#include "platform/linux/session_end.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

extern char** environ;

namespace velto::platform {

WaitOutcome wait_for_process(int pid, std::chrono::milliseconds limit) {
    if (pid <= 0) return WaitOutcome::Gone;
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) {
        if (errno == ESRCH) return WaitOutcome::Gone;
        // Without pidfds (old kernels) fall back to probing with signal 0.
        if (errno != ENOSYS) return kill(pid, 0) == 0 || errno == EPERM ? WaitOutcome::Failed : WaitOutcome::Gone;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (kill(pid, 0) == 0 || errno == EPERM) {
            if (std::chrono::steady_clock::now() >= deadline) return WaitOutcome::TimedOut;
            usleep(20'000);
        }
        return WaitOutcome::Ended;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    WaitOutcome outcome = WaitOutcome::TimedOut;
    for (;;) {
        // Rounded up: poll counts whole milliseconds, and a wait must never end before the limit.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd, POLLIN, 0};
        const int r = poll(&p, 1, static_cast<int>(left.count()));
        if (r > 0) {
            outcome = WaitOutcome::Ended;
            break;
        }
        if (r == 0) continue;
        if (errno != EINTR) {
            outcome = WaitOutcome::Failed;
            break;
        }
    }
    close(fd);
    return outcome;
}

std::expected<std::filesystem::path, std::string> current_executable() {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::unexpected(fmt::format("The program's own path could not be read: {}.", ec.message()));
    return p;
}

std::expected<int, std::string> spawn_detached(const std::filesystem::path& program,
                                               const std::vector<std::string>& args) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    for (int fd : {0, 1, 2})
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    // A new session: no controlling terminal, its own process group, untouched by signals sent to ours.
    short flags = POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    posix_spawnattr_setflags(&attr, flags);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);

    std::vector<std::string> argv_text;
    argv_text.push_back(program.string());
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0)
        return std::unexpected(
            fmt::format("The program {} could not be started: {}.", program.string(), std::strerror(rc)));
    // Not waited for: the caller is about to end, and the child is then re-parented and reaped.
    return static_cast<int>(pid);
}

namespace {
std::atomic<bool> g_session_ending{false};
}

// Linux has no query for it: the session's end is the stop signal the shell noted.
bool session_ending() { return g_session_ending.load(); }

void note_session_ending() { g_session_ending.store(true); }

void detail::reset_session_ending() { g_session_ending.store(false); }

void end_process_now(int code) { std::_Exit(code); }

}  // namespace velto::platform
