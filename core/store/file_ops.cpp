#include "core/store/file_ops.h"

#include "platform/file.h"
#include "platform/file_link.h"

namespace velto::core::store {
namespace fs = std::filesystem;

std::expected<std::string, base::ReadError> FileOps::read(const fs::path& path) const { return base::read_file(path); }

std::error_code FileOps::write(const fs::path& path, std::string_view bytes, Flush flush) {
    auto file = platform::File::open(path, platform::OpenMode::CreateTruncate);
    if (!file) return file.error();
    if (auto ec = file->write_all(bytes)) return ec;
    if (flush == Flush::Yes)
        if (auto ec = file->flush()) return ec;
    return file->close();
}

std::error_code FileOps::append(const fs::path& path, std::string_view bytes, Flush flush) {
    auto file = platform::File::open(path, platform::OpenMode::Append);
    if (!file) return file.error();
    if (auto ec = file->write_all(bytes)) return ec;
    if (flush == Flush::Yes)
        if (auto ec = file->flush()) return ec;
    return file->close();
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

std::error_code FileOps::remove(const fs::path& path) {
    std::error_code ec;
    if (!fs::remove(path, ec) && !ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
    return ec;
}

std::error_code FileOps::remove_tree(const fs::path& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
    return ec;
}

std::expected<std::vector<fs::path>, std::error_code> FileOps::list(const fs::path& folder) const {
    std::error_code ec;
    std::vector<fs::path> out;
    fs::directory_iterator it(folder, ec);
    if (ec) return std::unexpected(ec);
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return std::unexpected(ec);
        out.push_back(it->path());
    }
    if (ec) return std::unexpected(ec);
    return out;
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

std::error_code replace_file(FileOps& ops, const fs::path& target, const fs::path& temp, std::string_view bytes) {
    std::error_code ec = ops.write(temp, bytes, Flush::Yes);
    if (!ec) ec = ops.rename(temp, target);
    if (ec) (void)ops.remove(temp);
    return ec;
}

std::string_view extension_of(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return name.substr(dot + 1);
}

}  // namespace velto::core::store
