#pragma once
// Removing a folder tree entry by entry without ever following a link: a symbolic link, or on
// Windows any reparse point that stands for another name (a symbolic link or a junction), is
// removed itself and what it points to stays untouched. The walk holds each folder it is in open
// (platform/open_folder.h) and reads, opens and removes what is inside relative to it, so that a
// folder swapped for a link while the walk runs is never walked through: what velto removes is
// always inside the folder it opened. An entry that a removal is refused for because it is
// read-only gets its read-only mark cleared and one more try.
//
// The single operations sit behind TreeOps so that tests can refuse one (they run as root, where
// permissions refuse nothing). Every call blocks for as long as the file system does; no locks.
#include <expected>
#include <filesystem>
#include <functional>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/open_folder.h"

namespace velto::platform {

// Each operation works on one name inside a folder held open.
class TreeOps {
public:
    virtual ~TreeOps() = default;
    virtual std::expected<TreeEntry, std::error_code> entry(const OpenFolder& folder,
                                                            const std::filesystem::path& name) const;
    // The names in a folder, in the order the file system gives them.
    virtual std::expected<std::vector<std::filesystem::path>, std::error_code> list(const OpenFolder& folder) const;
    // The folder of that name inside, never through a link (too_many_symbolic_link_levels).
    virtual std::expected<OpenFolder, std::error_code> open_inner(const OpenFolder& folder,
                                                                  const std::filesystem::path& name) const;
    // A file, or a link to a file.
    virtual std::error_code remove_file(OpenFolder& folder, const std::filesystem::path& name);
    // An empty folder, or a link to a folder (a junction on Windows).
    virtual std::error_code remove_directory(OpenFolder& folder, const std::filesystem::path& name);
    // Clears the read-only mark of the entry itself (on Linux: gives its owner the write bit).
    virtual std::error_code clear_read_only(OpenFolder& folder, const std::filesystem::path& name);
};

// The process's real operations.
TreeOps& system_tree_ops();

// Removes the path: a link as a link, a folder after everything in it (entries that vanish
// meanwhile are passed over), anything else as a file. The folder the path is in is opened as the
// system resolves it, the path's own name never followed. A removal refused for permission is tried
// once more after the read-only mark is cleared. Gives the first error that stopped it (a missing
// path included); what was removed before stays removed.
std::error_code remove_tree_entries(const std::filesystem::path& path, TreeOps& ops = system_tree_ops());

// As remove_tree_entries, but a link in the path's own place is refused
// (too_many_symbolic_link_levels) and left as it is: for a folder velto made and removes whole.
std::error_code remove_folder_tree(const std::filesystem::path& path, TreeOps& ops = system_tree_ops());

// Removes one name: a file, a link or junction itself (never what it leads to), or an empty folder.
std::error_code remove_entry(const std::filesystem::path& path, TreeOps& ops = system_tree_ops());

// Removes, inside the folder held open (a link in its place refused: too_many_symbolic_link_levels,
// unless `follow` is Yes: then the folder it leads to is held), each plain file whose name `own`
// accepts; never a link, a folder or anything else. How many went.
std::expected<std::size_t, std::error_code> remove_own_entries(const std::filesystem::path& folder,
                                                               const std::function<bool(std::string_view)>& own,
                                                               FollowLinks follow = FollowLinks::No);

// The names of a folder held open (a link in its place refused, or followed, as above).
std::expected<std::vector<std::filesystem::path>, std::error_code> folder_names(const std::filesystem::path& folder,
                                                                                FollowLinks follow = FollowLinks::No);

}  // namespace velto::platform
