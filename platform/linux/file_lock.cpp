#include "platform/file_lock.h"
#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace velto::platform {
namespace {

std::string errno_text(int code) { return std::strerror(code); }

constexpr int kLockFlags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;

// Why an opened lock file is not kept: anything but a plain file, or a file of a second name.
std::error_code lock_refusal(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return {errno, std::generic_category()};
    if (!S_ISREG(st.st_mode)) return std::make_error_code(std::errc::invalid_argument);
    if (st.st_nlink > 1) return std::make_error_code(std::errc::too_many_links);
    return {};
}

}  // namespace

void FileLock::delete_and_close(std::intptr_t native, const std::filesystem::path& path) {
    ::unlink(path.c_str());
    ::close(static_cast<int>(native));
}

LockTry try_lock_file(const std::filesystem::path& path) {
    // The door's refusals: no final link followed, no wait on a FIFO, nothing but a plain file of
    // one name, so that a lock never opens or holds a file that is not velto's.
    const int fd = ::open(path.c_str(), kLockFlags | O_RDWR | O_CREAT, 0600);
    if (fd < 0) {
        const int e = errno;
        if (e == EACCES || e == EPERM) return {LockTry::Kind::Denied, std::nullopt, errno_text(e)};
        if (e == ELOOP || e == EISDIR)
            return {LockTry::Kind::OpenFailed, std::nullopt, refusal_text(std::error_code(e, std::generic_category()))};
        return {LockTry::Kind::OpenFailed, std::nullopt, errno_text(e)};
    }
    if (const auto refused = lock_refusal(fd)) {
        ::close(fd);
        return {LockTry::Kind::OpenFailed, std::nullopt, refusal_text(refused)};
    }
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    whole.l_start = 0;
    whole.l_len = 0;  // to the end, however far the file grows
    if (::fcntl(fd, F_OFD_SETLK, &whole) != 0) {
        const int e = errno;
        ::close(fd);
        if (e == EAGAIN || e == EACCES) return {LockTry::Kind::HeldElsewhere, std::nullopt, {}};
        return {LockTry::Kind::LockFailed, std::nullopt, errno_text(e)};
    }
    const int again = ::open(path.c_str(), kLockFlags | O_RDONLY);
    if (again < 0) {
        ::close(fd);
        return {LockTry::Kind::Replaced, std::nullopt, errno_text(errno)};
    }
    struct stat a {};
    struct stat b {};
    const bool read_a = ::fstat(fd, &a) == 0;
    const bool read_b = ::fstat(again, &b) == 0;
    const int e = errno;
    ::close(again);
    if (!read_a || !read_b) {
        ::close(fd);
        return {LockTry::Kind::NoIdentity, std::nullopt, errno_text(e)};
    }
    if (a.st_dev != b.st_dev || a.st_ino != b.st_ino) {
        ::close(fd);
        return {LockTry::Kind::Replaced, std::nullopt, {}};
    }
    return {LockTry::Kind::Locked, FileLock(fd, path), {}};
}

}  // namespace velto::platform
