#pragma once
// Files as the stores need them: an owned open file with sequential and positioned reads and
// writes, a flush that reaches the disk, a rename that replaces its target and is itself made
// durable, and the status of a path with or without following a final link (a symbolic link, or
// on Windows any reparse point such as a junction). The Linux form speaks POSIX (open, pread,
// pwrite, fsync, lstat); the Windows form Win32 (CreateFileW, FlushFileBuffers, MoveFileExW with
// MOVEFILE_WRITE_THROUGH, the reparse-point attribute).
//
// Every open refuses a final link (a symbolic link; on Windows any reparse point) unless the caller
// asks to follow one (too_many_symbolic_link_levels), and keeps only a regular file: a FIFO, socket
// or device is refused (invalid_argument) without waiting for a peer. Every mode that writes into a
// file that is there (all but Read and CreateExclusive) also refuses a file with a second name (a
// hard link: too_many_links), and empties it only after these checks, so that nothing velto did
// not make is ever changed or cut through a name of velto's.
//
// Errors are std::error_code values; the common ones (missing, access denied, exists, busy, disk
// full, not a folder) compare equal to their std::errc on both systems. Every call blocks for as
// long as the file system does; a File is used by one thread at a time.
//
//     auto file = platform::File::open(path, platform::OpenMode::CreateTruncate);
//     if (!file) return file.error();
//     if (auto ec = file->write_all(bytes)) return ec;
//     if (auto ec = file->flush()) return ec;
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace velto::platform {

enum class FollowLinks { Yes, No };

enum class OpenMode {
    Read,              // reading; the file must exist
    ReadWrite,         // reading and writing; the file must exist
    WriteExisting,     // writing; the file must exist and keeps its bytes
    TruncateExisting,  // writing; the file must exist and is emptied
    CreateTruncate,    // reading and writing; made when missing, emptied when present
    CreateExclusive,   // writing; made, and an error (file_exists) when the name is taken
    Append,            // writing at the end; made when missing
};

class File {
public:
    File() = default;
    File(File&& other) noexcept : native_(std::exchange(other.native_, kNone)) {}
    File& operator=(File&& other) noexcept {
        std::swap(native_, other.native_);
        return *this;
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File() { (void)close(); }

    // `permissions` are the POSIX permission bits of a file this makes (Windows has none to set:
    // the file takes its folder's access list).
    static std::expected<File, std::error_code> open(const std::filesystem::path& path, OpenMode mode,
                                                     unsigned permissions = 0600, FollowLinks follow = FollowLinks::No);

    bool is_open() const { return native_ != kNone; }
    // Some bytes from the current position; 0 at the end.
    std::expected<std::size_t, std::error_code> read(std::span<char> out);
    // Some bytes from `offset`, without moving what read() reads next; 0 at the end.
    std::expected<std::size_t, std::error_code> read_at(std::uint64_t offset, std::span<char> out) const;
    // Some bytes at the current position (at the end for Append); how many were taken.
    std::expected<std::size_t, std::error_code> write(std::string_view bytes);
    // All of the bytes, or an error.
    std::error_code write_all(std::string_view bytes);
    std::error_code write_at(std::uint64_t offset, std::string_view bytes);
    std::expected<std::uint64_t, std::error_code> size() const;
    // Cuts the file (or lengthens it with zeros) to `length` bytes.
    std::error_code truncate(std::uint64_t length);
    // Waits until what was written is on the disk.
    std::error_code flush();
    // A second handle on the same open file (dup; DuplicateHandle), so that a slow flush can run on
    // it while another thread goes on writing through this one.
    std::expected<File, std::error_code> duplicate() const;
    // Closing twice is harmless; the first error of the close is returned.
    std::error_code close();

private:
    // A file descriptor on Linux, a HANDLE on Windows; -1 (INVALID_HANDLE_VALUE) is none.
    static constexpr std::intptr_t kNone = -1;
    explicit File(std::intptr_t native) : native_(native) {}
    std::intptr_t native_ = kNone;
};

// Renames `from` to `to`, replacing a file of that name, and makes the new name durable: on Linux
// the folder is flushed after the rename, on Windows the move is written through. Both names must be
// in the same folder tree of one volume.
std::error_code replace_by_rename(const std::filesystem::path& from, const std::filesystem::path& to);

enum class PathKind { File, Directory, Link, Other };
struct PathStatus {
    PathKind kind = PathKind::Other;
    std::uint64_t size = 0;  // meaningful for files
};
// What a path names. With FollowLinks::No a final link is reported as Link, never followed. A
// missing path is the error no_such_file_or_directory (or not_a_directory when a parent is a file).
std::expected<PathStatus, std::error_code> path_status(const std::filesystem::path& path, FollowLinks follow);

// Makes the folder and every missing folder above it; a folder that is there (or a link to one,
// the person's choice of place) is kept. No error when the folder was there already.
std::error_code create_folders(const std::filesystem::path& path);

// Makes the folder as create_folders does and gives it to its owner alone (0700; on Windows it keeps
// the access list it takes from the folder above). With PrivateInside::Yes what is already inside
// loses every access of others too, walked through held folders, links never followed.
enum class PrivateInside { Yes, No };
std::error_code create_private_folder(const std::filesystem::path& path, PrivateInside inside = PrivateInside::No);

// A folder made new under `parent` for its owner alone, named `prefix` and six random letters and
// digits (mkdtemp; on Windows a name tried until one is free): never a folder that was there.
std::expected<std::filesystem::path, std::error_code> create_new_folder(const std::filesystem::path& parent,
                                                                        std::string_view prefix);

// What a refused open found at a name, in a few words for a message ("a symbolic link, which velto
// does not follow", "a folder", ...); the system's own words for any other error.
std::string refusal_text(const std::error_code& ec);

// "-" and 12 random lower-case hex digits, what makes a temporary name no one can guess; none
// without a random source.
std::optional<std::string> random_temp_suffix();

// What stands at one of velto's names and is not velto's (a link, a FIFO or device, a folder, bytes
// that do not read as velto's file) is set aside beside it, never written over: moved, the link as
// the link itself, to "<name>.unreadable-<12 random hex digits>" (set_aside_name, a name made new).
inline constexpr std::string_view kSetAsideMark = ".unreadable";
std::optional<std::filesystem::path> set_aside_name(const std::filesystem::path& path);
// Moves what is at `path` to a set-aside name; gives that name.
std::expected<std::filesystem::path, std::error_code> set_aside(const std::filesystem::path& path);
// Sets aside anything but a plain file at `target`, so that the write to follow replaces only a file
// of velto's; nothing at the name, or a plain file, is left as it is. Gives the set-aside name, if any.
std::expected<std::optional<std::filesystem::path>, std::error_code> set_aside_unless_file(
    const std::filesystem::path& target);

// Reads a whole regular file of at most `limit` bytes (file_too_large beyond it), refusing a final
// link unless `follow` says otherwise; for the platform's own small files (desktop entries, cookie
// jars, sound files).
std::expected<std::string, std::error_code> read_whole(const std::filesystem::path& path, std::uint64_t limit,
                                                       FollowLinks follow = FollowLinks::No);

// Writes the bytes to a temporary file made new beside `target` (".<name>.tmp-<12 random hex>"),
// flushes it and renames it over `target`; the temporary is removed when a step fails. A link, a
// special file or a folder at `target` is set aside first (set_aside_unless_file), never written
// through or over; when it cannot be, nothing is written.
std::error_code write_replacing(const std::filesystem::path& target, std::string_view bytes,
                                unsigned permissions = 0600);

}  // namespace velto::platform
