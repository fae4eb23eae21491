#pragma once
// The file operations under the personal stores (read, write, rename, remove, list, folders,
// metadata), behind one narrow interface so that tests can make a single rename or delete fail:
// the tests run as root, where permissions cannot. The real form works on the calling thread,
// takes no lock and blocks for as long as the file system does.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/base/atomic_file.h"
#include "platform/file.h"

namespace velto::core::store {

enum class Flush { Yes, No };
using platform::FollowLinks;
enum class EntryKind { File, Directory, Symlink, Other };

struct EntryStatus {
    EntryKind kind = EntryKind::File;
    std::uintmax_t size = 0;
};

class FileOps {
public:
    virtual ~FileOps() = default;
    // The whole file; a missing file is told apart from one that cannot be read. Never through a
    // final link, only a regular file, and at most `limit` bytes (else file_too_large).
    virtual std::expected<std::string, base::ReadError> read(const std::filesystem::path& path,
                                                             std::uint64_t limit = base::kReadLimit) const;
    // Creates or truncates the file and writes the bytes; with Flush::Yes they reach the disk first.
    // A link, a file of two names or anything but a regular file at the name is refused untouched.
    virtual std::error_code write(const std::filesystem::path& path, std::string_view bytes, Flush flush);
    // Makes the file new (file_exists when anything is at its name) and writes the bytes.
    virtual std::error_code create_new(const std::filesystem::path& path, std::string_view bytes, Flush flush);
    // Appends the bytes at the end of the file, creating it when missing; with Flush::Yes they
    // reach the disk first.
    virtual std::error_code append(const std::filesystem::path& path, std::string_view bytes, Flush flush);
    // Renames, replacing a file of the new name.
    virtual std::error_code rename(const std::filesystem::path& from, const std::filesystem::path& to);
    // Gives the file `from` the second name `to` (a hard link); fails when `to` exists.
    virtual std::error_code link(const std::filesystem::path& from, const std::filesystem::path& to);
    // Renames, failing with file_exists (both files keep their bytes) when `to` exists.
    virtual std::error_code rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);
    // Removes a file, a link (not what it points to) or an empty folder.
    virtual std::error_code remove(const std::filesystem::path& path);
    // Removes a folder with everything in it; links inside are removed, never followed. A link or
    // junction in place of the folder is refused (too_many_symbolic_link_levels), left as it is.
    virtual std::error_code remove_tree(const std::filesystem::path& path);
    // The entries of a folder, in the order the file system gives them. A folder that is itself a
    // link or junction is refused (too_many_symbolic_link_levels) unless `follow` is Yes: the caller
    // then reads back its own files in one of velto's folders that the person placed elsewhere (the
    // links inside are never followed by the door's reads, writes and removals).
    virtual std::expected<std::vector<std::filesystem::path>, std::error_code> list(
        const std::filesystem::path& folder, FollowLinks follow = FollowLinks::No) const;
    // Removes, inside the folder held open, each plain file whose name `own` accepts (never a link,
    // a folder or a special file), each by its name inside the held folder. A folder that is a link
    // is refused (too_many_symbolic_link_levels) unless `follow` is Yes. How many went.
    virtual std::expected<std::size_t, std::error_code> remove_own_entries(
        const std::filesystem::path& folder, const std::function<bool(std::string_view)>& own,
        FollowLinks follow = FollowLinks::No);
    virtual std::error_code create_directories(const std::filesystem::path& path);
    virtual std::expected<EntryStatus, std::error_code> status(const std::filesystem::path& path,
                                                               FollowLinks follow) const;
};

// The process's real file operations.
FileOps& real_file_ops();

bool is_not_found(const std::error_code& ec);
// Whether something is at the path (its link, not followed). A status that cannot be read for any
// reason but "not found" counts as something there, so that nothing takes its place.
bool exists(const FileOps& ops, const std::filesystem::path& path);
// The name of an error's kind as log lines give it ("PermissionDenied", "NotFound", ..., "Other").
std::string kind_name(const std::error_code& ec);

// Writes the bytes to a temporary file made new beside `target`, flushes and closes it, and renames
// it over `target`. A link, a FIFO or device, or a folder at `target` is set aside first
// (set_aside), never written through or over; when it cannot be, nothing is written. When a step
// fails, the temporary is removed (that failure ignored) and the first error returned. A reader
// therefore sees the old whole file or the new whole file. The temporary's name is
// "<temp_base>-<12 random hex digits>" (base::is_temp_name_of tells it), by default
// ".<target's name>.tmp".
std::error_code write_replacing(FileOps& ops, const std::filesystem::path& target, std::string_view bytes,
                                std::string_view temp_base = {});

// Whether the folder is a link or junction (status without following). The door's walks and
// removals go through one only when their caller says so (FollowLinks::Yes).
bool is_linked_folder(const FileOps& ops, const std::filesystem::path& folder);

// Removes, among the entries of `folder`, the files whose names `own` accepts (never a link's
// target, never a folder), and logs one line under `log_target`: "<what>: removed <n> <shape>"
// (the names' shape, never a name). A folder that is a link is refused with one log line and
// nothing removed, unless `follow` is Yes: then velto's own files in it go as in any other folder
// and everything else in it stays. Gives how many were removed.
std::size_t remove_own_files(FileOps& ops, const std::filesystem::path& folder,
                             const std::function<bool(std::string_view)>& own, std::string_view log_target,
                             std::string_view what, std::string_view shape, FollowLinks follow = FollowLinks::No);

// The one rule for a name of velto's that holds something velto cannot take as its own (bytes that
// do not read as its file, a link, a FIFO or device, a folder, a file past its size limit): it is
// moved aside beside it, "<name>.unreadable-<12 random hex digits>", with its bytes (a link as the
// link itself), and is never written over. Gives the name it has now.
std::expected<std::filesystem::path, std::error_code> set_aside(FileOps& ops, const std::filesystem::path& path);
// Whether a file name is one that set_aside gave.
bool is_set_aside_name(std::string_view name);

// Reads one of velto's files that its caller may write again. Bytes that `reads_as_own` takes come
// back as they are. Anything else at the name (bytes it does not take, a link, a FIFO or device, a
// folder, a file past `limit`) is set aside with one warning under `log_target` ("<what>: ... set
// aside as <name>.unreadable-..."), and the read says Missing, so that the caller makes its own file
// anew. When that cannot be set aside, or the read fails for another reason (access refused, the
// disk), it says Unreadable: the caller then writes nothing at the name.
std::expected<std::string, base::ReadError> read_own(FileOps& ops, const std::filesystem::path& path,
                                                     const std::function<bool(std::string_view)>& reads_as_own,
                                                     std::string_view log_target, std::string_view what,
                                                     std::uint64_t limit = base::kReadLimit);

// A regular file opened for reading (never through a final link), for the readers that stream a
// large file in pieces rather than reading it whole.
std::expected<platform::File, std::error_code> open_for_reading(const std::filesystem::path& path);

// The part of a file name after its last dot, when that dot is not its first character; else empty.
std::string_view extension_of(std::string_view name);

}  // namespace velto::core::store
