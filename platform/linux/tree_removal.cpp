#include "platform/tree_removal.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velto::platform {
namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

}  // namespace

std::expected<TreeEntry, std::error_code> TreeOps::entry(const std::filesystem::path& path) const {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::unexpected(last_error());
    if (S_ISLNK(st.st_mode)) {
        // A link to a folder is still removed as a file here: unlink takes any symbolic link.
        return TreeEntry::FileLink;
    }
    return S_ISDIR(st.st_mode) ? TreeEntry::Directory : TreeEntry::File;
}

std::expected<std::vector<std::filesystem::path>, std::error_code> TreeOps::list(
    const std::filesystem::path& folder) const {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return std::unexpected(last_error());
    std::vector<std::filesystem::path> out;
    errno = 0;
    while (const dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        out.push_back(folder / e->d_name);
    }
    const int failed = errno;
    ::closedir(dir);
    if (failed != 0) return std::unexpected(std::error_code(failed, std::generic_category()));
    return out;
}

std::error_code TreeOps::remove_file(const std::filesystem::path& path) {
    return ::unlink(path.c_str()) == 0 ? std::error_code() : last_error();
}

std::error_code TreeOps::remove_directory(const std::filesystem::path& path) {
    return ::rmdir(path.c_str()) == 0 ? std::error_code() : last_error();
}

std::error_code TreeOps::clear_read_only(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return last_error();
    if (S_ISLNK(st.st_mode)) return {};
    return ::chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR) == 0 ? std::error_code() : last_error();
}

TreeOps& system_tree_ops() {
    static TreeOps ops;
    return ops;
}

}  // namespace velto::platform
