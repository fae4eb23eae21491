#pragma once
// The file operations under the personal stores (read, write, rename, remove, list, folders,
// metadata), behind one narrow interface so that tests can make a single rename or delete fail:
// the tests run as root, where permissions cannot. The real form works on the calling thread,
// takes no lock and blocks for as long as the file system does.
#include <cstdint>
#include <expected>
#include <filesystem>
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
    // The whole file; a missing file is told apart from one that cannot be read.
    virtual std::expected<std::string, base::ReadError> read(const std::filesystem::path& path) const;
    // Creates or truncates the file and writes the bytes; with Flush::Yes they reach the disk first.
    virtual std::error_code write(const std::filesystem::path& path, std::string_view bytes, Flush flush);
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
    // Removes a folder with everything in it; links inside are removed, never followed.
    virtual std::error_code remove_tree(const std::filesystem::path& path);
    // The entries of a folder, in the order the file system gives them.
    virtual std::expected<std::vector<std::filesystem::path>, std::error_code> list(
        const std::filesystem::path& folder) const;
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

// Writes the bytes to `temp` (created or emptied), flushes and closes it, and renames it over
// `target`; when a step fails, `temp` is removed (that failure ignored) and the first error returned.
// A reader therefore sees the old whole file or the new whole file.
std::error_code replace_file(FileOps& ops, const std::filesystem::path& target, const std::filesystem::path& temp,
                             std::string_view bytes);

// The part of a file name after its last dot, when that dot is not its first character; else empty.
std::string_view extension_of(std::string_view name);

}  // namespace velto::core::store
