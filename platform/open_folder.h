#pragma once
// A folder held open, so that a walk or a removal inside it works on the folder it opened whatever
// happens to its name meanwhile: another program of the person's that swaps the folder for a link
// (a sync tool, a move to another disk) cannot make velto list or remove through that link. The
// Linux form holds a descriptor opened with O_DIRECTORY|O_NOFOLLOW and works relative to it
// (openat, fstatat, fdopendir, unlinkat); the Windows form holds a handle opened with
// FILE_FLAG_OPEN_REPARSE_POINT, opens what is inside relative to it (NtCreateFile with the held
// handle as the root), enumerates through it (GetFileInformationByHandleEx) and removes with the
// disposition call (SetFileInformationByHandle).
//
// A name inside is one name, never a path: "." and ".." and names with a separator are refused
// (invalid_argument). An opened folder is used by one thread at a time; every call blocks for as
// long as the file system does; no locks.
//
//     auto folder = platform::OpenFolder::open(path);
//     if (!folder) return folder.error();
//     for (const auto& entry : *folder->entries())
//         if (entry.kind == platform::TreeEntry::File) (void)folder->remove_file(entry.name);
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/file.h"

namespace velto::platform {

// What an entry is, read without following a final link. Other is a FIFO, socket or device:
// removed as a file, never taken for one of velto's files.
enum class TreeEntry { File, Directory, FileLink, DirectoryLink, Other };

class OpenFolder {
public:
    struct Entry {
        std::filesystem::path name;
        TreeEntry kind = TreeEntry::File;
    };

    OpenFolder() = default;
    OpenFolder(OpenFolder&& other) noexcept
        : native_(std::exchange(other.native_, kNone)), path_(std::move(other.path_)) {}
    OpenFolder& operator=(OpenFolder&& other) noexcept {
        std::swap(native_, other.native_);
        std::swap(path_, other.path_);
        return *this;
    }
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;
    ~OpenFolder() { close(); }

    // Opens the folder at `path`. With FollowLinks::No a link (on Windows any reparse point) in its
    // place is refused (too_many_symbolic_link_levels); anything but a folder is not_a_directory.
    // The folders above it are reached as the system resolves them.
    static std::expected<OpenFolder, std::error_code> open(const std::filesystem::path& path,
                                                           FollowLinks follow = FollowLinks::No);
    // The folder of that name inside this one, opened relative to the held handle, refused as open
    // refuses with FollowLinks::No.
    std::expected<OpenFolder, std::error_code> open_inner(const std::filesystem::path& name) const;

    // The entries (never "." and ".."), read through the held handle, each with its kind.
    std::expected<std::vector<Entry>, std::error_code> entries() const;
    // The kind of one entry, read without following it.
    std::expected<TreeEntry, std::error_code> kind(const std::filesystem::path& name) const;
    // Removes a file or a link (the link itself; on Windows a file link).
    std::error_code remove_file(const std::filesystem::path& name);
    // Removes an empty folder, or on Windows a link or junction to a folder (the link itself).
    std::error_code remove_directory(const std::filesystem::path& name);
    // Clears the read-only mark of the entry (on Linux: gives its owner the write bit); a link is
    // left as it is.
    std::error_code clear_read_only(const std::filesystem::path& name);

    // The path the folder was opened at (for log lines and tests; the handle is what is used).
    const std::filesystem::path& path() const { return path_; }
    bool is_open() const { return native_ != kNone; }
    // The descriptor (Linux) or HANDLE (Windows), for the platform's own forms.
    std::intptr_t native_handle() const { return native_; }
    void close();

private:
    // A descriptor on Linux, a HANDLE on Windows; -1 (INVALID_HANDLE_VALUE) is none.
    static constexpr std::intptr_t kNone = -1;
    OpenFolder(std::intptr_t native, std::filesystem::path path) : native_(native), path_(std::move(path)) {}
    std::intptr_t native_ = kNone;
    std::filesystem::path path_;
};

// Whether `name` is one plain name inside a folder (not empty, not "." or "..", no separator).
bool is_single_name(const std::filesystem::path& name);

}  // namespace velto::platform
