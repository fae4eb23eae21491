#include "platform/file.h"
#include "platform/file_link.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace velto::platform {
namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

// The flags of the open itself; emptying is left to after the checks (see open).
int flags_of(OpenMode mode) {
    switch (mode) {
        case OpenMode::Read: return O_RDONLY;
        case OpenMode::ReadWrite: return O_RDWR;
        case OpenMode::WriteExisting: return O_WRONLY;
        case OpenMode::TruncateExisting: return O_WRONLY;
        case OpenMode::CreateTruncate: return O_RDWR | O_CREAT;
        case OpenMode::CreateExclusive: return O_WRONLY | O_CREAT | O_EXCL;
        case OpenMode::Append: return O_WRONLY | O_CREAT | O_APPEND;
    }
    return O_RDONLY;
}

// Every mode that writes into a file that is already there (a name made new has one name).
bool writes_existing(OpenMode mode) { return mode != OpenMode::Read && mode != OpenMode::CreateExclusive; }

bool empties(OpenMode mode) { return mode == OpenMode::TruncateExisting || mode == OpenMode::CreateTruncate; }

int fd_of(std::intptr_t native) { return static_cast<int>(native); }

}  // namespace

std::expected<File, std::error_code> File::open(const std::filesystem::path& path, OpenMode mode, unsigned permissions,
                                                FollowLinks follow) {
    // Opened without waiting (a FIFO would wait for a writer for good), then kept only when it is
    // a regular file: velto reads and writes no FIFO, device or socket through a file of its own.
    // O_NOFOLLOW: a final symbolic link fails (ELOOP) rather than being opened.
    const int nofollow = follow == FollowLinks::No ? O_NOFOLLOW : 0;
    const int fd = ::open(path.c_str(), flags_of(mode) | nofollow | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, permissions);
    if (fd < 0) return std::unexpected(last_error());
    struct stat st {};
    std::error_code refused;
    if (::fstat(fd, &st) != 0) {
        refused = last_error();
    } else if (S_ISDIR(st.st_mode)) {
        refused = std::make_error_code(std::errc::is_a_directory);
    } else if (!S_ISREG(st.st_mode)) {
        refused = std::make_error_code(std::errc::invalid_argument);
    } else if (writes_existing(mode) && st.st_nlink > 1) {
        // A second name: writing through it would change a file that is not only velto's.
        refused = std::make_error_code(std::errc::too_many_links);
    } else if (empties(mode) && st.st_size != 0 && ::ftruncate(fd, 0) != 0) {
        refused = last_error();
    }
    if (refused) {
        ::close(fd);
        return std::unexpected(refused);
    }
    if (const int flags = ::fcntl(fd, F_GETFL); flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return File(fd);
}

std::expected<std::size_t, std::error_code> File::read(std::span<char> out) {
    for (;;) {
        const ssize_t n = ::read(fd_of(native_), out.data(), out.size());
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return std::unexpected(last_error());
    }
}

std::expected<std::size_t, std::error_code> File::read_at(std::uint64_t offset, std::span<char> out) const {
    for (;;) {
        const ssize_t n = ::pread(fd_of(native_), out.data(), out.size(), static_cast<off_t>(offset));
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return std::unexpected(last_error());
    }
}

std::expected<std::size_t, std::error_code> File::write(std::string_view bytes) {
    for (;;) {
        const ssize_t n = ::write(fd_of(native_), bytes.data(), bytes.size());
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return std::unexpected(last_error());
    }
}

std::error_code File::write_at(std::uint64_t offset, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::pwrite(fd_of(native_), bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            return last_error();
        }
        if (n == 0) return std::make_error_code(std::errc::io_error);
        bytes.remove_prefix(static_cast<std::size_t>(n));
        offset += static_cast<std::uint64_t>(n);
    }
    return {};
}

std::expected<std::uint64_t, std::error_code> File::size() const {
    struct stat st {};
    if (::fstat(fd_of(native_), &st) != 0) return std::unexpected(last_error());
    return static_cast<std::uint64_t>(st.st_size);
}

std::error_code File::truncate(std::uint64_t length) {
    if (::ftruncate(fd_of(native_), static_cast<off_t>(length)) != 0) return last_error();
    return {};
}

std::error_code File::flush() {
    if (::fsync(fd_of(native_)) != 0) return last_error();
    return {};
}

std::expected<File, std::error_code> File::duplicate() const {
    const int fd = ::fcntl(fd_of(native_), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return std::unexpected(last_error());
    return File(fd);
}

std::error_code File::close() {
    if (native_ == kNone) return {};
    const int fd = fd_of(std::exchange(native_, kNone));
    // The descriptor is gone whatever close answers; EINTR is not retried.
    if (::close(fd) != 0 && errno != EINTR) return last_error();
    return {};
}

namespace {
// A name lives in its folder: flush the folder so that the new name survives a power cut.
void flush_folder_of(const std::filesystem::path& name) {
    const std::filesystem::path folder = name.has_parent_path() ? name.parent_path() : std::filesystem::path(".");
    if (const int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}
}  // namespace

std::error_code replace_by_rename(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return last_error();
    flush_folder_of(to);
    return {};
}

std::error_code hard_link(const std::filesystem::path& existing, const std::filesystem::path& new_name) {
    if (::link(existing.c_str(), new_name.c_str()) != 0) return last_error();
    flush_folder_of(new_name);
    return {};
}

std::error_code rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) return last_error();
    flush_folder_of(to);
    return {};
}

std::expected<std::filesystem::path, std::error_code> create_new_folder(const std::filesystem::path& parent,
                                                                        std::string_view prefix) {
    // mkdtemp makes the folder with mode 0700 and fills the six X with letters and digits.
    std::string pattern = (parent / (std::string(prefix) + "XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) return std::unexpected(last_error());
    return std::filesystem::path(pattern);
}

std::expected<PathStatus, std::error_code> path_status(const std::filesystem::path& path, FollowLinks follow) {
    struct stat st {};
    const int rc = follow == FollowLinks::Yes ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
    if (rc != 0) return std::unexpected(last_error());
    PathStatus out;
    out.size = static_cast<std::uint64_t>(st.st_size);
    if (S_ISREG(st.st_mode)) {
        out.kind = PathKind::File;
    } else if (S_ISDIR(st.st_mode)) {
        out.kind = PathKind::Directory;
    } else if (S_ISLNK(st.st_mode)) {
        out.kind = PathKind::Link;
    }
    return out;
}

}  // namespace velto::platform
