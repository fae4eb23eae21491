#pragma once
// Removing a folder tree entry by entry without ever following a link: a symbolic link, or on
// Windows any reparse point that stands for another name (a symbolic link or a junction), is
// removed itself and what it points to stays untouched. An entry that a removal is refused for
// because it is read-only gets its read-only mark cleared and one more try. The Linux form speaks
// POSIX (lstat, opendir, unlink, rmdir, chmod); the Windows form Win32 (GetFileAttributesW, the
// reparse tag through FindFirstFileW, DeleteFileW, RemoveDirectoryW, SetFileAttributesW).
//
// The single operations sit behind TreeOps so that tests can refuse one (they run as root, where
// permissions refuse nothing). Every call blocks for as long as the file system does; no locks.
#include <expected>
#include <filesystem>
#include <system_error>
#include <vector>

namespace velto::platform {

// What an entry is, read without following a final link.
enum class TreeEntry { File, Directory, FileLink, DirectoryLink };

class TreeOps {
public:
    virtual ~TreeOps() = default;
    virtual std::expected<TreeEntry, std::error_code> entry(const std::filesystem::path& path) const;
    // The entries of a folder (full paths), in the order the file system gives them.
    virtual std::expected<std::vector<std::filesystem::path>, std::error_code> list(
        const std::filesystem::path& folder) const;
    // A file, or a link to a file.
    virtual std::error_code remove_file(const std::filesystem::path& path);
    // An empty folder, or a link to a folder (a junction on Windows).
    virtual std::error_code remove_directory(const std::filesystem::path& path);
    // Clears the read-only mark of the entry itself (on Linux: gives its owner the write bit).
    virtual std::error_code clear_read_only(const std::filesystem::path& path);
};

// The process's real operations.
TreeOps& system_tree_ops();

// Removes the path: a link as a link, a folder after everything in it (entries that vanish
// meanwhile are passed over), anything else as a file. A removal refused for permission is tried
// once more after the read-only mark is cleared. Gives the first error that stopped it (a missing
// path included); what was removed before stays removed.
std::error_code remove_tree_entries(const std::filesystem::path& path, TreeOps& ops = system_tree_ops());

// Removes one name: a file, a link or junction itself (never what it leads to), or an empty folder.
std::error_code remove_entry(const std::filesystem::path& path, TreeOps& ops = system_tree_ops());

}  // namespace velto::platform
