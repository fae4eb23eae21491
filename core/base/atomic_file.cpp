#include "core/base/atomic_file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>
#include <array>
#include <cerrno>
#include <cstring>

#include "platform/random.h"

namespace velto::core::base {
namespace {

std::string errno_text() { return std::strerror(errno); }

std::string temp_suffix() {
    std::array<std::byte, 6> raw{};
    std::string out = ".tmp-";
    if (!platform::system_random().fill(raw)) {
        out += std::to_string(getpid());
        return out;
    }
    static constexpr char hex[] = "0123456789abcdef";
    for (std::byte b : raw) {
        out += hex[std::to_integer<unsigned>(b) >> 4];
        out += hex[std::to_integer<unsigned>(b) & 15];
    }
    return out;
}

}  // namespace

std::expected<void, std::string> write_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                                                   AtomicWriteOptions options) {
    namespace fs = std::filesystem;
    const fs::path parent = path.has_parent_path() ? path.parent_path() : fs::path(".");
    if (options.create_parents) {
        std::error_code ec;
        fs::create_directories(parent, ec);
        if (ec)
            return std::unexpected(fmt::format("The folder {} could not be made: {}.", parent.string(), ec.message()));
    }
    const fs::path tmp = options.temp_name.empty() ? parent / ("." + path.filename().string() + temp_suffix())
                                                   : parent / options.temp_name;
    const int exclusive = options.temp_name.empty() ? O_EXCL : O_TRUNC;
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | exclusive | O_CLOEXEC, options.mode);
    if (fd < 0)
        return std::unexpected(fmt::format("The file {} could not be created: {}.", tmp.string(), errno_text()));
    auto fail = [&](std::string what) -> std::expected<void, std::string> {
        std::string msg = fmt::format("{} {}: {}.", what, path.string(), errno_text());
        if (fd >= 0) ::close(fd);
        ::unlink(tmp.c_str());
        return std::unexpected(std::move(msg));
    };
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail("Writing failed for");
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) return fail("Flushing failed for");
    if (::close(fd) != 0) {
        fd = -1;
        return fail("Closing failed for");
    }
    fd = -1;
    if (::rename(tmp.c_str(), path.c_str()) != 0) return fail("Renaming failed for");
    // Make the rename itself durable.
    if (int dfd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return {};
}

std::expected<std::string, ReadError> read_file(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        const auto kind = err == ENOENT ? ReadFailure::Missing : ReadFailure::Unreadable;
        return std::unexpected(
            ReadError{kind, fmt::format("The file {} could not be opened: {}.", path.string(), errno_text()),
                      std::error_code(err, std::generic_category())});
    }
    std::string out;
    char buf[1 << 16];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            std::string msg = fmt::format("The file {} could not be read: {}.", path.string(), errno_text());
            ::close(fd);
            return std::unexpected(
                ReadError{ReadFailure::Unreadable, std::move(msg), std::error_code(err, std::generic_category())});
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

}  // namespace velto::core::base
