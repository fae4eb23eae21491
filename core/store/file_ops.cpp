#include "core/store/file_ops.h"

#include <fmt/format.h>

#include <string>

#include "core/base/log.h"
#include "platform/file.h"
#include "platform/file_link.h"
#include "platform/tree_removal.h"

namespace velto::core::store {
namespace fs = std::filesystem;

std::expected<std::string, base::ReadError> FileOps::read(const fs::path& path, std::uint64_t limit) const {
    return base::read_file(path, limit);
}

namespace {
// Opens the file in the mode, writes the bytes, flushes them when asked, and closes it.
std::error_code write_in_mode(const fs::path& path, platform::OpenMode mode, std::string_view bytes, Flush flush) {
    auto file = platform::File::open(path, mode);
    if (!file) return file.error();
    if (auto ec = file->write_all(bytes)) return ec;
    if (flush == Flush::Yes)
        if (auto ec = file->flush()) return ec;
    return file->close();
}
}  // namespace

std::error_code FileOps::write(const fs::path& path, std::string_view bytes, Flush flush) {
    return write_in_mode(path, platform::OpenMode::CreateTruncate, bytes, flush);
}

std::error_code FileOps::create_new(const fs::path& path, std::string_view bytes, Flush flush) {
    return write_in_mode(path, platform::OpenMode::CreateExclusive, bytes, flush);
}

std::error_code FileOps::append(const fs::path& path, std::string_view bytes, Flush flush) {
    return write_in_mode(path, platform::OpenMode::Append, bytes, flush);
}

std::error_code FileOps::rename(const fs::path& from, const fs::path& to) {
    // The system's replacing rename, which makes the new name durable and on Windows waits out a
    // reader briefly holding the old file.
    return platform::replace_by_rename(from, to);
}

std::error_code FileOps::link(const fs::path& from, const fs::path& to) { return platform::hard_link(from, to); }

std::error_code FileOps::rename_no_replace(const fs::path& from, const fs::path& to) {
    return platform::rename_no_replace(from, to);
}

std::error_code FileOps::remove(const fs::path& path) { return platform::remove_entry(path); }

namespace {
const std::error_code kLinkedFolder = std::make_error_code(std::errc::too_many_symbolic_link_levels);
}

std::error_code FileOps::remove_tree(const fs::path& path) {
    // The folder is opened without following inside the one it is in, and everything below it is
    // removed relative to the folders held open: a link in its place, or put in the place of any
    // folder below while the removal runs, is never walked through.
    return platform::remove_folder_tree(path);
}

std::expected<std::vector<fs::path>, std::error_code> FileOps::list(const fs::path& folder, FollowLinks follow) const {
    auto names = platform::folder_names(folder, follow);
    if (!names) return std::unexpected(names.error());
    std::vector<fs::path> out;
    out.reserve(names->size());
    for (const auto& name : *names) out.push_back(folder / name);
    return out;
}

std::expected<std::size_t, std::error_code> FileOps::remove_own_entries(
    const fs::path& folder, const std::function<bool(std::string_view)>& own, FollowLinks follow) {
    return platform::remove_own_entries(folder, own, follow);
}

std::error_code FileOps::create_directories(const fs::path& path) {
    std::error_code ec;
    fs::create_directories(path, ec);
    return ec;
}

std::expected<EntryStatus, std::error_code> FileOps::status(const fs::path& path, FollowLinks follow) const {
    auto st = platform::path_status(path, follow);
    if (!st) return std::unexpected(st.error());
    EntryStatus out;
    out.size = st->size;
    switch (st->kind) {
        case platform::PathKind::File: out.kind = EntryKind::File; break;
        case platform::PathKind::Directory: out.kind = EntryKind::Directory; break;
        case platform::PathKind::Link: out.kind = EntryKind::Symlink; break;
        case platform::PathKind::Other: out.kind = EntryKind::Other; break;
    }
    return out;
}

FileOps& real_file_ops() {
    static FileOps ops;
    return ops;
}

bool is_not_found(const std::error_code& ec) { return ec == std::errc::no_such_file_or_directory; }

bool exists(const FileOps& ops, const std::filesystem::path& path) {
    auto st = ops.status(path, FollowLinks::No);
    return st || !is_not_found(st.error());
}

std::string kind_name(const std::error_code& ec) {
    if (ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted) return "PermissionDenied";
    if (ec == std::errc::no_such_file_or_directory) return "NotFound";
    if (ec == std::errc::file_exists) return "AlreadyExists";
    if (ec == std::errc::device_or_resource_busy || ec == std::errc::text_file_busy) return "ResourceBusy";
    if (ec == std::errc::is_a_directory) return "IsADirectory";
    if (ec == std::errc::not_a_directory) return "NotADirectory";
    if (ec == std::errc::directory_not_empty) return "DirectoryNotEmpty";
    if (ec == std::errc::read_only_file_system) return "ReadOnlyFilesystem";
    if (ec == std::errc::no_space_on_device) return "StorageFull";
    if (ec == std::errc::invalid_argument) return "InvalidInput";
    return "Other";
}

std::error_code write_replacing(FileOps& ops, const fs::path& target, std::string_view bytes,
                                std::string_view temp_base) {
    // Only a plain file of velto's is replaced; whatever else stands at the name is the person's.
    if (auto st = ops.status(target, FollowLinks::No); st && st->kind != EntryKind::File) {
        auto aside = set_aside(ops, target);
        if (!aside) return aside.error();
        base::log_warn("velto_core::store", "{}: what was at velto's name is no file of velto's; set aside as {}",
                       target.filename().string(), aside->filename().string());
    }
    const std::string base = temp_base.empty() ? "." + target.filename().string() + ".tmp" : std::string(temp_base);
    const fs::path temp = target.parent_path() / (base + base::random_temp_suffix());
    std::error_code ec = ops.create_new(temp, bytes, Flush::Yes);
    // Nothing of velto's was at a name made new: a file there is someone else's and stays.
    if (ec == std::errc::file_exists) return ec;
    if (!ec) ec = ops.rename(temp, target);
    if (ec) (void)ops.remove(temp);
    return ec;
}

bool is_linked_folder(const FileOps& ops, const fs::path& folder) {
    auto st = ops.status(folder, FollowLinks::No);
    return st && st->kind == EntryKind::Symlink;
}

std::size_t remove_own_files(FileOps& ops, const fs::path& folder, const std::function<bool(std::string_view)>& own,
                             std::string_view log_target, std::string_view what, std::string_view shape,
                             FollowLinks follow) {
    // The folder is held open for the whole sweep and each name removed inside it, never looked
    // at and then removed by its path: a folder swapped for a link meanwhile is not swept through.
    const auto removed = ops.remove_own_entries(folder, own, follow);
    if (!removed) {
        if (removed.error() == kLinkedFolder)
            base::log_warn(log_target, "{}: the folder is a link, taken as the person's own: nothing in it is removed",
                           what);
        return 0;
    }
    if (*removed > 0) base::log_info(log_target, "{}: removed {} {}", what, *removed, shape);
    return *removed;
}

std::expected<fs::path, std::error_code> set_aside(FileOps& ops, const fs::path& path) {
    // Should another program take the new name first, another one is drawn.
    std::error_code ec = std::make_error_code(std::errc::resource_unavailable_try_again);
    for (int attempt = 0; attempt < 4; ++attempt) {
        const auto aside = platform::set_aside_name(path);
        if (!aside) break;
        ec = ops.rename_no_replace(path, *aside);
        if (!ec) return *aside;
        if (ec != std::errc::file_exists) break;
    }
    return std::unexpected(ec);
}

bool is_set_aside_name(std::string_view name) {
    constexpr std::string_view kMark = platform::kSetAsideMark;
    const auto at = name.rfind(kMark);
    return at != std::string_view::npos && at > 0 && base::is_temp_name_of(name.substr(at), kMark);
}

namespace {
// A read that found something at the name which is surely not a file of velto's: a link, a special
// file, a folder, or more bytes than velto's file ever holds.
bool names_no_file_of_velto(const std::error_code& ec) {
    return ec == std::errc::too_many_symbolic_link_levels || ec == std::errc::invalid_argument ||
           ec == std::errc::is_a_directory || ec == std::errc::file_too_large;
}
}  // namespace

std::expected<std::string, base::ReadError> read_own(FileOps& ops, const fs::path& path,
                                                     const std::function<bool(std::string_view)>& reads_as_own,
                                                     std::string_view log_target, std::string_view what,
                                                     std::uint64_t limit) {
    auto bytes = ops.read(path, limit);
    if (bytes && reads_as_own(*bytes)) return bytes;
    if (!bytes && (bytes.error().kind == base::ReadFailure::Missing || !names_no_file_of_velto(bytes.error().code)))
        return bytes;
    const std::string found = bytes ? "a file that does not read as velto's" : "no file of velto's";
    auto aside = set_aside(ops, path);
    if (!aside) {
        base::log_warn(log_target, "{}: {} is at {}, and it could not be set aside ({}); nothing is written there",
                       what, found, path.filename().string(), aside.error().message());
        return std::unexpected(base::ReadError{base::ReadFailure::Unreadable,
                                               fmt::format("{} holds {}, which could not be set aside: {}.",
                                                           path.string(), found, aside.error().message()),
                                               aside.error()});
    }
    base::log_warn(log_target, "{}: {} was at {}; set aside as {}, its bytes kept", what, found,
                   path.filename().string(), aside->filename().string());
    return std::unexpected(base::ReadError{base::ReadFailure::Missing,
                                           fmt::format("{} was set aside as {}.", path.string(), aside->string()),
                                           std::make_error_code(std::errc::no_such_file_or_directory)});
}

std::expected<platform::File, std::error_code> open_for_reading(const fs::path& path) {
    return platform::File::open(path, platform::OpenMode::Read);
}

std::string_view extension_of(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return name.substr(dot + 1);
}

}  // namespace velto::core::store
