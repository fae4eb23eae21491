/*
 * Makes one process per folder the running copy and lets later starts pass their data to it. An
 * flock on instance.lock decides the role: the winner binds instance.sock and answers it on one
 * thread, while a loser connects, sends a framed record and waits for a one-byte answer. The
 * socket file is removed and bound by the lock's holder alone, so the lock has to come first. Both
 * ends compare the other's user id with their own before data passes. State owns the descriptors
 * and the thread, and its destructor also cleans up after a start that failed halfway.
 */
#include "platform/single_instance.h"
#include "platform/file.h"
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

#include <fmt/format.h>

namespace velto::platform {
namespace {

// Limit on one wait for readiness. It starts again after each partial read or write, so a whole
// transfer may take longer.
constexpr int io_timeout_ms = 5000;

std::string errno_text() { return std::strerror(errno); }

std::expected<void, std::string> private_folder(const std::filesystem::path& folder) {
    (void)create_folders(folder.parent_path());
    // The mode is given at creation, so the folder is at no moment open to others. EEXIST is no
    // failure here: the checks below judge what already stands there.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return std::unexpected(fmt::format("The folder {} could not be made: {}.", folder.string(), errno_text()));
    struct stat st {};
    // lstat looks at the name itself, so a symbolic link fails S_ISDIR even when it leads to a
    // folder of this user.
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid())
        return std::unexpected(
            fmt::format("{}the folder {} is not a folder of this user; move it away and start velto "
                        "again (velto makes the folder itself)",
                        kStartBlocked, folder.string()));
    // 077 covers the group and other bits: a folder with mode 0755 leaves 055 and is changed, one
    // with 0700 leaves 0 and is not touched.
    if ((st.st_mode & 077) != 0 && chmod(folder.c_str(), 0700) != 0)
        return std::unexpected(
            fmt::format("The folder {} could not be made private: {}.", folder.string(), errno_text()));
    return {};
}

// The lock file opened for locking with the door's refusals: a final link, a folder, a FIFO or
// device, or a file with a second name are refused rather than opened or waited on.
std::expected<int, std::error_code> open_lock_file(const std::filesystem::path& path) {
    // O_CLOEXEC matters for the lock: an flock belongs to the open file, so a descriptor inherited
    // by a started program would keep it held after this process has gone.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
    if (fd < 0) return std::unexpected(std::error_code(errno, std::generic_category()));
    struct stat st {};
    std::error_code refused;
    // The descriptor is examined, not the path, so the answer is about the file that was really
    // opened. start() sorts its messages by the codes chosen here.
    if (fstat(fd, &st) != 0) {
        refused = std::error_code(errno, std::generic_category());
    } else if (S_ISDIR(st.st_mode)) {
        refused = std::make_error_code(std::errc::is_a_directory);
    } else if (!S_ISREG(st.st_mode)) {
        refused = std::make_error_code(std::errc::invalid_argument);
    } else if (st.st_nlink > 1) {
        refused = std::make_error_code(std::errc::too_many_links);
    }
    if (!refused) return fd;
    close(fd);
    return std::unexpected(refused);
}

bool fill_address(sockaddr_un& addr, const std::filesystem::path& path) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    const std::string p = path.string();
    // The zero that ends the path needs room too: with Linux's 108-byte sun_path, 107 bytes fit
    // and 108 are refused. The memset above supplies that zero.
    if (p.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, p.data(), p.size());
    return true;
}

// True also when poll reports a hang-up or an error; the send or recv that follows then finds it.
// A signal restarts the wait with the full timeout.
bool wait_fd(int fd, short events, int timeout_ms) {
    pollfd p{fd, events, 0};
    for (;;) {
        const int r = poll(&p, 1, timeout_ms);
        if (r > 0) return true;
        if (r == 0 || errno != EINTR) return false;
    }
}

bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        if (!wait_fd(fd, POLLOUT, io_timeout_ms)) return false;
        // MSG_NOSIGNAL makes a closed peer an error return; without it SIGPIPE would by default
        // end the process. A send may take less than offered: 200 of 300 bytes leave 100 for the
        // next round.
        const ssize_t n = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// A peer that closes early makes recv return 0, which counts as failure. A size of 0 succeeds
// without waiting, as for an empty body in serve().
bool read_exact(int fd, char* buf, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        if (!wait_fd(fd, POLLIN, io_timeout_ms)) return false;
        const ssize_t n = recv(fd, buf + got, size - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

std::optional<uid_t> peer_uid(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return std::nullopt;
    return cred.uid;
}

std::expected<void, std::string> hand_over(const std::filesystem::path& socket_path, const SecondStart& self) {
    sockaddr_un addr{};
    if (!fill_address(addr, socket_path))
        return std::unexpected(std::string("The instance socket's path is too long."));
    // The first copy may hold the lock but not listen yet: try for a few seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return std::unexpected(fmt::format("No socket for the hand-over: {}.", errno_text()));
        if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
            // An id that could not be read is an empty optional, which equals no uid, so it is
            // refused as well.
            if (peer_uid(fd) != getuid()) {
                close(fd);
                return std::unexpected(std::string("The running copy belongs to another user."));
            }
            const std::string framed = frame_second_start(self);
            char ack = 0;
            // serve() answers after on_second_start has returned, so a callback that runs longer
            // than io_timeout_ms makes this side report failure although the record was taken.
            const bool ok = write_all(fd, framed) && read_exact(fd, &ack, 1) && ack == 1;
            close(fd);
            if (!ok) return std::unexpected(std::string("The running copy did not take the hand-over."));
            return {};
        }
        // Kept before close(), which may change errno.
        const int err = errno;
        close(fd);
        // ENOENT means that no socket file is there yet, ECONNREFUSED that nobody listens on it.
        // These and EAGAIN are tried again every 50 ms until the deadline; other errors end the
        // attempt at once.
        if ((err != ENOENT && err != ECONNREFUSED && err != EAGAIN) || std::chrono::steady_clock::now() >= deadline)
            return std::unexpected(fmt::format("The running copy could not be reached: {}.", std::strerror(err)));
        usleep(50'000);
    }
}

}  // namespace

// The Linux form's handles: the lock file, the listening socket and the listener's stop signal.
struct SingleInstance::State {
    // In all three descriptors -1 means not opened, which the destructor relies on.
    int lock_fd_ = -1;
    int listen_fd_ = -1;
    int stop_fd_ = -1;
    std::filesystem::path socket_path_;
    Callbacks callbacks_;
    std::thread thread_;

    ~State();
    void listen_loop();
    void serve(int fd);
};

std::expected<std::unique_ptr<SingleInstance>, std::string> SingleInstance::start(const std::filesystem::path& folder,
                                                                                  const SecondStart& self,
                                                                                  Callbacks callbacks) {
    if (auto ok = private_folder(folder); !ok) return std::unexpected(ok.error());
    std::unique_ptr<SingleInstance> inst(new SingleInstance());
    inst->state_ = std::make_unique<State>();
    State* st = inst->state_.get();
    st->callbacks_ = std::move(callbacks);
    st->socket_path_ = folder / "instance.sock";
    const auto lock_path = folder / "instance.lock";
    // Through the door: no link followed, nothing but a plain file, no wait on a FIFO.
    auto lock = open_lock_file(lock_path);
    if (!lock) {
        const auto& ec = lock.error();
        const bool not_velto = ec == std::errc::too_many_symbolic_link_levels || ec == std::errc::is_a_directory ||
                               ec == std::errc::invalid_argument || ec == std::errc::too_many_links;
        if (not_velto)
            return std::unexpected(
                fmt::format("{}the instance lock {} cannot be used: {}. Remove it and start velto "
                            "again (velto makes the lock file itself)",
                            kStartBlocked, lock_path.string(), refusal_text(ec)));
        return std::unexpected(fmt::format("The instance lock could not be opened: {}.", ec.message()));
    }
    st->lock_fd_ = *lock;
    // LOCK_NB makes a held lock an immediate EWOULDBLOCK, the sign of a running copy. The kernel
    // drops the lock when its holder dies, so a leftover lock file does no harm and is not
    // removed.
    if (flock(st->lock_fd_, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK)
            return std::unexpected(fmt::format("The instance lock could not be taken: {}.", errno_text()));
        // Asked before connecting. This refusal is returned as a role with its text, not as an
        // error.
        if (auto refusal = hand_over_too_long(self)) {
            inst->role_ = Role::NotHandedOver;
            inst->refusal_ = std::move(*refusal);
            return inst;
        }
        if (auto ok = hand_over(st->socket_path_, self); !ok) return std::unexpected(ok.error());
        inst->role_ = Role::HandedOver;
        return inst;
    }
    // This copy is the first: a socket left by a copy that died is stale.
    unlink(st->socket_path_.c_str());
    sockaddr_un addr{};
    if (!fill_address(addr, st->socket_path_))
        return std::unexpected(std::string("The instance socket's path is too long."));
    st->listen_fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (st->listen_fd_ < 0 || bind(st->listen_fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(st->listen_fd_, 16) != 0)
        return std::unexpected(fmt::format("The instance socket could not be set up: {}.", errno_text()));
    // Has to exist before the thread starts, because listen_loop() polls it from its first round.
    st->stop_fd_ = eventfd(0, EFD_CLOEXEC);
    if (st->stop_fd_ < 0)
        return std::unexpected(fmt::format("No stop signal for the instance socket: {}.", errno_text()));
    inst->role_ = Role::First;
    // The raw pointer stays valid because State lives on the heap and its destructor joins the
    // thread. Callbacks can run on this thread even before start() has returned.
    st->thread_ = std::thread([st] {
        platform::set_thread_name("velto-instance");
        st->listen_loop();
    });
    return inst;
}

// The order matters: the thread ends before its descriptors are closed, and the socket file goes
// while the lock is still held, so that a new first copy cannot lose the socket it has just bound.
// The join waits for a callback in progress, so a callback must not destroy the instance.
SingleInstance::State::~State() {
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto n = write(stop_fd_, &one, sizeof one);
        thread_.join();
    }
    // A second start never sets listen_fd_, so it leaves the running copy's socket file alone.
    if (listen_fd_ >= 0) {
        close(listen_fd_);
        unlink(socket_path_.c_str());
    }
    if (stop_fd_ >= 0) close(stop_fd_);
    if (lock_fd_ >= 0) close(lock_fd_);  // releases the lock
}

SingleInstance::~SingleInstance() = default;

void SingleInstance::State::listen_loop() {
    for (;;) {
        pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Looked at before the listening socket, so a waiting connection does not delay the stop.
        // Connections are served one after another; others wait in the backlog.
        if (fds[1].revents) return;
        if (!(fds[0].revents & POLLIN)) continue;
        const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        serve(fd);
        close(fd);
    }
}

// Reads four length bytes and the body, then answers. A refusal returns without the answer, and
// the closed connection tells the sender that its record was not taken.
void SingleInstance::State::serve(int fd) {
    auto refuse = [&](std::string why) {
        if (callbacks_.on_refused) callbacks_.on_refused(std::move(why));
    };
    const auto uid = peer_uid(fd);
    if (!uid || *uid != getuid()) {
        refuse(
            fmt::format("a second start from another user (uid {}) was refused", uid ? static_cast<long>(*uid) : -1L));
        return;
    }
    char len_bytes[4];
    if (!read_exact(fd, len_bytes, 4)) return refuse("a second start sent nothing readable");
    const std::uint32_t len = frame_length(len_bytes);
    // Checked before the body is allocated, so the length sent cannot ask for more memory than the
    // limit.
    if (len > kMaxHandOverBytes) return refuse("a second start sent too much");
    std::string body(len, '\0');
    if (!read_exact(fd, body.data(), len)) return refuse("a second start was cut short");
    auto decoded = decode_second_start(body);
    if (!decoded) return refuse(fmt::format("a second start could not be read: {}", decoded.error()));
    if (callbacks_.on_second_start) callbacks_.on_second_start(std::move(*decoded));
    const char ack = 1;
    // The result is not needed: the record has already been delivered, even if the sender has
    // gone.
    write_all(fd, std::string_view(&ack, 1));
}

}  // namespace velto::platform
