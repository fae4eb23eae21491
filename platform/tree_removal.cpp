#include "platform/tree_removal.h"

namespace velto::platform {
namespace {

bool vanished(const std::error_code& ec) { return ec == std::errc::no_such_file_or_directory; }

bool is_link_refusal(const std::error_code& ec) {
    return ec == std::errc::too_many_symbolic_link_levels || ec == std::errc::not_a_directory;
}

// One removal, with a second try after the read-only mark is cleared when it was refused.
template <class Remove>
std::error_code remove_once_more_if_denied(OpenFolder& folder, const std::filesystem::path& name, TreeOps& ops,
                                           Remove remove) {
    const auto ec = remove();
    if (ec != std::errc::permission_denied && ec != std::errc::operation_not_permitted) return ec;
    (void)ops.clear_read_only(folder, name);
    return remove();
}

std::error_code remove_as(OpenFolder& folder, const std::filesystem::path& name, TreeEntry kind, TreeOps& ops) {
    if (kind == TreeEntry::DirectoryLink)
        return remove_once_more_if_denied(folder, name, ops, [&] { return ops.remove_directory(folder, name); });
    return remove_once_more_if_denied(folder, name, ops, [&] { return ops.remove_file(folder, name); });
}

std::error_code remove_inside(OpenFolder& folder, const std::filesystem::path& name, TreeOps& ops);

// Empties the folder `inner`, held open, which is the entry `name` of `folder`, and removes it.
std::error_code remove_held(OpenFolder& folder, const std::filesystem::path& name, OpenFolder inner, TreeOps& ops) {
    const auto names = ops.list(inner);
    if (!names) return names.error();
    for (const auto& each : *names)
        if (const auto ec = remove_inside(inner, each, ops); ec && !vanished(ec)) return ec;
    inner.close();
    return remove_once_more_if_denied(folder, name, ops, [&] { return ops.remove_directory(folder, name); });
}

// Removes the entry `name` of the held folder and, when it is a folder, everything in it first,
// each folder opened relative to the one it is in. A folder that became a link between the look and
// the open is removed as the link it now is; what it leads to is never opened.
std::error_code remove_inside(OpenFolder& folder, const std::filesystem::path& name, TreeOps& ops) {
    auto kind = ops.entry(folder, name);
    if (!kind) return kind.error();
    if (*kind != TreeEntry::Directory) return remove_as(folder, name, *kind, ops);
    auto inner = ops.open_inner(folder, name);
    if (!inner) {
        if (!is_link_refusal(inner.error())) return inner.error();
        auto now = ops.entry(folder, name);
        if (!now) return now.error();
        if (*now == TreeEntry::Directory) return inner.error();
        return remove_as(folder, name, *now, ops);
    }
    return remove_held(folder, name, std::move(*inner), ops);
}

// The folder a path is in, held open as the system resolves it, and the path's own name.
std::expected<std::pair<OpenFolder, std::filesystem::path>, std::error_code> parent_of(
    const std::filesystem::path& path) {
    std::filesystem::path name = path.filename();
    std::filesystem::path above = path.parent_path();
    if (name.empty() && path.has_parent_path()) {
        // A path that ends in a separator names its last folder.
        name = above.filename();
        above = above.parent_path();
    }
    if (!is_single_name(name)) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    auto folder = OpenFolder::open(above.empty() ? std::filesystem::path(".") : above, FollowLinks::Yes);
    if (!folder) return std::unexpected(folder.error());
    return std::pair{std::move(*folder), std::move(name)};
}

}  // namespace

bool is_single_name(const std::filesystem::path& name) {
    const auto text = name.native();
    if (text.empty() || name == "." || name == "..") return false;
    for (const auto c : text)
        if (c == '/' || c == '\\') return false;
    return true;
}

std::error_code remove_tree_entries(const std::filesystem::path& path, TreeOps& ops) {
    auto parent = parent_of(path);
    if (!parent) return parent.error();
    return remove_inside(parent->first, parent->second, ops);
}

std::error_code remove_folder_tree(const std::filesystem::path& path, TreeOps& ops) {
    auto parent = parent_of(path);
    if (!parent) return parent.error();
    auto& [folder, name] = *parent;
    auto kind = ops.entry(folder, name);
    if (!kind) return kind.error();
    if (*kind == TreeEntry::FileLink || *kind == TreeEntry::DirectoryLink)
        return std::make_error_code(std::errc::too_many_symbolic_link_levels);
    if (*kind != TreeEntry::Directory) return remove_as(folder, name, *kind, ops);
    // The folder itself is opened without following: a link put in its place after the look above
    // is refused here, before anything is removed, and the walk goes on in the folder opened.
    auto inner = ops.open_inner(folder, name);
    if (!inner) return inner.error();
    return remove_held(folder, name, std::move(*inner), ops);
}

std::error_code remove_entry(const std::filesystem::path& path, TreeOps& ops) {
    auto parent = parent_of(path);
    if (!parent) return parent.error();
    auto& [folder, name] = *parent;
    const auto kind = ops.entry(folder, name);
    if (!kind) return kind.error();
    switch (*kind) {
        case TreeEntry::FileLink:
        case TreeEntry::Other:
        case TreeEntry::File: return ops.remove_file(folder, name);
        case TreeEntry::DirectoryLink:
        case TreeEntry::Directory: return ops.remove_directory(folder, name);
    }
    return std::make_error_code(std::errc::invalid_argument);
}

std::expected<std::size_t, std::error_code> remove_own_entries(const std::filesystem::path& folder,
                                                               const std::function<bool(std::string_view)>& own,
                                                               FollowLinks follow) {
    auto held = OpenFolder::open(folder, follow);
    if (!held) return std::unexpected(held.error());
    auto entries = held->entries();
    if (!entries) return std::unexpected(entries.error());
    std::size_t removed = 0;
    for (const auto& entry : *entries) {
        if (entry.kind != TreeEntry::File || !own(entry.name.string())) continue;
        // Removed by its name inside the held folder: if the name became something else meanwhile,
        // only that name goes (a link itself), never what is behind it; a folder is refused.
        if (!held->remove_file(entry.name)) ++removed;
    }
    return removed;
}

std::expected<std::vector<std::filesystem::path>, std::error_code> folder_names(const std::filesystem::path& folder,
                                                                                FollowLinks follow) {
    auto held = OpenFolder::open(folder, follow);
    if (!held) return std::unexpected(held.error());
    return system_tree_ops().list(*held);
}

// What every system's form does with its own folder operations.
std::expected<TreeEntry, std::error_code> TreeOps::entry(const OpenFolder& folder,
                                                         const std::filesystem::path& name) const {
    return folder.kind(name);
}

std::expected<std::vector<std::filesystem::path>, std::error_code> TreeOps::list(const OpenFolder& folder) const {
    auto entries = folder.entries();
    if (!entries) return std::unexpected(entries.error());
    std::vector<std::filesystem::path> out;
    out.reserve(entries->size());
    for (auto& entry : *entries) out.push_back(std::move(entry.name));
    return out;
}

std::expected<OpenFolder, std::error_code> TreeOps::open_inner(const OpenFolder& folder,
                                                               const std::filesystem::path& name) const {
    return folder.open_inner(name);
}

std::error_code TreeOps::remove_file(OpenFolder& folder, const std::filesystem::path& name) {
    return folder.remove_file(name);
}

std::error_code TreeOps::remove_directory(OpenFolder& folder, const std::filesystem::path& name) {
    return folder.remove_directory(name);
}

std::error_code TreeOps::clear_read_only(OpenFolder& folder, const std::filesystem::path& name) {
    return folder.clear_read_only(name);
}

TreeOps& system_tree_ops() {
    static TreeOps ops;
    return ops;
}

}  // namespace velto::platform
