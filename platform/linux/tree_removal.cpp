#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/open_folder.h"
#include "platform/tree_removal.h"

// The Linux form of the held folder: a descriptor opened with O_DIRECTORY, and every look, open and
// removal inside it relative to that descriptor.
namespace velto::platform {
namespace {

std::error_code folder_errno() { return {errno, std::generic_category()}; }

int folder_fd(std::intptr_t native) { return static_cast<int>(native); }

TreeEntry kind_of_mode(mode_t mode) {
    // A link to a folder is still removed as a file here: unlinkat takes any symbolic link.
    if (S_ISLNK(mode)) return TreeEntry::FileLink;
    if (S_ISDIR(mode)) return TreeEntry::Directory;
    return S_ISREG(mode) ? TreeEntry::File : TreeEntry::Other;
}

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

// What a refused O_NOFOLLOW|O_DIRECTORY open means: ELOOP for a link; ENOTDIR is also what a link
// to a file gives, so the name is looked at once more to tell the two apart.
std::error_code refusal_of(int dir, const char* name, int code) {
    if (code == ENOTDIR) {
        struct stat st {};
        if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) code = ELOOP;
    }
    return {code, std::generic_category()};
}

}  // namespace

std::expected<OpenFolder, std::error_code> OpenFolder::open(const std::filesystem::path& path, FollowLinks follow) {
    const int flags = kFolderFlags | (follow == FollowLinks::No ? O_NOFOLLOW : 0);
    const int fd = ::open(path.c_str(), flags);
    if (fd < 0) {
        const int code = errno;
        if (follow == FollowLinks::No) return std::unexpected(refusal_of(AT_FDCWD, path.c_str(), code));
        return std::unexpected(std::error_code(code, std::generic_category()));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
        ::close(fd);
        return std::unexpected(std::make_error_code(std::errc::not_a_directory));
    }
    return OpenFolder(fd, path);
}

std::expected<OpenFolder, std::error_code> OpenFolder::open_inner(const std::filesystem::path& name) const {
    if (!is_single_name(name)) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    const int fd = ::openat(folder_fd(native_), name.c_str(), kFolderFlags | O_NOFOLLOW);
    if (fd < 0) return std::unexpected(refusal_of(folder_fd(native_), name.c_str(), errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
        ::close(fd);
        return std::unexpected(std::make_error_code(std::errc::not_a_directory));
    }
    return OpenFolder(fd, path_ / name);
}

std::expected<std::vector<OpenFolder::Entry>, std::error_code> OpenFolder::entries() const {
    // fdopendir takes the descriptor over, so it gets a copy of its own; the copy shares the
    // position, which rewinddir sets back to the start.
    const int copy = ::fcntl(folder_fd(native_), F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return std::unexpected(folder_errno());
    DIR* dir = ::fdopendir(copy);
    if (!dir) {
        const auto ec = folder_errno();
        ::close(copy);
        return std::unexpected(ec);
    }
    ::rewinddir(dir);
    std::vector<Entry> out;
    std::error_code failed;
    for (;;) {
        errno = 0;
        const dirent* e = ::readdir(dir);
        if (!e) {
            if (errno != 0) failed = folder_errno();
            break;
        }
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        TreeEntry kind = TreeEntry::File;
        if (e->d_type == DT_DIR) {
            kind = TreeEntry::Directory;
        } else if (e->d_type == DT_LNK) {
            kind = TreeEntry::FileLink;
        } else if (e->d_type == DT_UNKNOWN) {
            struct stat st {};
            if (::fstatat(folder_fd(native_), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone
            kind = kind_of_mode(st.st_mode);
        } else if (e->d_type != DT_REG) {
            kind = TreeEntry::Other;
        }
        out.push_back({e->d_name, kind});
    }
    ::closedir(dir);
    if (failed) return std::unexpected(failed);
    return out;
}

std::expected<TreeEntry, std::error_code> OpenFolder::kind(const std::filesystem::path& name) const {
    if (!is_single_name(name)) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    struct stat st {};
    if (::fstatat(folder_fd(native_), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return std::unexpected(folder_errno());
    return kind_of_mode(st.st_mode);
}

std::error_code OpenFolder::remove_file(const std::filesystem::path& name) {
    if (!is_single_name(name)) return std::make_error_code(std::errc::invalid_argument);
    return ::unlinkat(folder_fd(native_), name.c_str(), 0) == 0 ? std::error_code() : folder_errno();
}

std::error_code OpenFolder::remove_directory(const std::filesystem::path& name) {
    if (!is_single_name(name)) return std::make_error_code(std::errc::invalid_argument);
    return ::unlinkat(folder_fd(native_), name.c_str(), AT_REMOVEDIR) == 0 ? std::error_code() : folder_errno();
}

std::error_code OpenFolder::clear_read_only(const std::filesystem::path& name) {
    if (!is_single_name(name)) return std::make_error_code(std::errc::invalid_argument);
    // Opened without following, so that the mark changes on this entry and nothing it leads to.
    const int fd =
        ::openat(folder_fd(native_), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return errno == ELOOP ? std::error_code() : folder_errno();
    struct stat st {};
    std::error_code ec;
    if (::fstat(fd, &st) != 0) {
        ec = folder_errno();
    } else if ((S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) && ::fchmod(fd, (st.st_mode & 07777) | S_IWUSR) != 0) {
        ec = folder_errno();
    }
    ::close(fd);
    return ec;
}

namespace {
// Takes every access of others from what is inside the held folder, folders first opened relative
// to it; a link is passed over.
void keep_inside_private(int dir, int depth) {
    if (depth > 64) return;
    const int copy = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return;
    DIR* listing = ::fdopendir(copy);
    if (!listing) {
        ::close(copy);
        return;
    }
    ::rewinddir(listing);
    while (const dirent* e = ::readdir(listing)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        const int fd = ::openat(dir, e->d_name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (fd < 0) continue;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) {
            (void)::fchmod(fd, st.st_mode & 07700);
            if (S_ISDIR(st.st_mode)) keep_inside_private(fd, depth + 1);
        }
        ::close(fd);
    }
    ::closedir(listing);
}
}  // namespace

std::error_code create_private_folder(const std::filesystem::path& path, PrivateInside inside) {
    if (const auto ec = create_folders(path)) return ec;
    auto folder = OpenFolder::open(path, FollowLinks::No);
    if (!folder) return folder.error();
    const int fd = folder_fd(folder->native_handle());
    if (::fchmod(fd, 0700) != 0) return folder_errno();
    if (inside == PrivateInside::Yes) keep_inside_private(fd, 0);
    return {};
}

void OpenFolder::close() {
    if (native_ == kNone) return;
    ::close(folder_fd(std::exchange(native_, kNone)));
}

}  // namespace velto::platform
