#include "platform/tree_removal.h"

namespace velto::platform {
namespace {

bool vanished(const std::error_code& ec) { return ec == std::errc::no_such_file_or_directory; }

// One removal, with a second try after the read-only mark is cleared when it was refused.
template <class Remove>
std::error_code remove_once_more_if_denied(const std::filesystem::path& path, TreeOps& ops, Remove remove) {
    const auto ec = remove();
    if (ec != std::errc::permission_denied && ec != std::errc::operation_not_permitted) return ec;
    (void)ops.clear_read_only(path);
    return remove();
}

}  // namespace

std::error_code remove_tree_entries(const std::filesystem::path& path, TreeOps& ops) {
    const auto entry = ops.entry(path);
    if (!entry) return entry.error();
    switch (*entry) {
        case TreeEntry::FileLink:
        case TreeEntry::File: return remove_once_more_if_denied(path, ops, [&] { return ops.remove_file(path); });
        case TreeEntry::DirectoryLink:
            return remove_once_more_if_denied(path, ops, [&] { return ops.remove_directory(path); });
        case TreeEntry::Directory: break;
    }
    const auto entries = ops.list(path);
    if (!entries) return entries.error();
    for (const auto& inner : *entries)
        if (const auto ec = remove_tree_entries(inner, ops); ec && !vanished(ec)) return ec;
    return remove_once_more_if_denied(path, ops, [&] { return ops.remove_directory(path); });
}

std::error_code remove_entry(const std::filesystem::path& path, TreeOps& ops) {
    const auto entry = ops.entry(path);
    if (!entry) return entry.error();
    switch (*entry) {
        case TreeEntry::FileLink:
        case TreeEntry::File: return ops.remove_file(path);
        case TreeEntry::DirectoryLink:
        case TreeEntry::Directory: return ops.remove_directory(path);
    }
    return std::make_error_code(std::errc::invalid_argument);
}

}  // namespace velto::platform
