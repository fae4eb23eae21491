#include "platform/file.h"

#include <array>

#include "platform/file_link.h"
#include "platform/random.h"
#include "platform/tree_removal.h"

// What both systems' forms share.
namespace velto::platform {

std::error_code File::write_all(std::string_view bytes) {
    while (!bytes.empty()) {
        auto n = write(bytes);
        if (!n) return n.error();
        if (*n == 0) return std::make_error_code(std::errc::io_error);
        bytes.remove_prefix(*n);
    }
    return {};
}

std::error_code create_folders(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    return ec;
}

std::string refusal_text(const std::error_code& ec) {
    if (ec == std::errc::too_many_symbolic_link_levels) return "it is a symbolic link, which velto does not follow";
    if (ec == std::errc::is_a_directory) return "it is a folder, not a file";
    if (ec == std::errc::invalid_argument) return "it is not a plain file (a FIFO, socket or device)";
    if (ec == std::errc::too_many_links) return "it is a file with a second name (a hard link)";
    if (ec == std::errc::file_too_large) return "it is larger than such a file can be";
    if (ec == std::errc::not_a_directory) return "a file stands where a folder should be on its way";
    return ec.message();
}

std::optional<std::string> random_temp_suffix() {
    std::array<std::byte, 6> raw{};
    if (!system_random().fill(raw)) return std::nullopt;
    std::string out = "-";
    static constexpr char hex[] = "0123456789abcdef";
    for (std::byte b : raw) {
        out += hex[std::to_integer<unsigned>(b) >> 4];
        out += hex[std::to_integer<unsigned>(b) & 15];
    }
    return out;
}

std::optional<std::filesystem::path> set_aside_name(const std::filesystem::path& path) {
    const auto suffix = random_temp_suffix();
    if (!suffix) return std::nullopt;
    std::filesystem::path aside = path;
    aside.replace_filename(path.filename().string() + std::string(kSetAsideMark) + *suffix);
    return aside;
}

std::expected<std::filesystem::path, std::error_code> set_aside(const std::filesystem::path& path) {
    // Should another program take the new name first, another one is drawn.
    std::error_code ec = std::make_error_code(std::errc::resource_unavailable_try_again);
    for (int attempt = 0; attempt < 4; ++attempt) {
        const auto aside = set_aside_name(path);
        if (!aside) break;
        ec = rename_no_replace(path, *aside);
        if (!ec) return *aside;
        if (ec != std::errc::file_exists) break;
    }
    return std::unexpected(ec);
}

std::expected<std::optional<std::filesystem::path>, std::error_code> set_aside_unless_file(
    const std::filesystem::path& target) {
    const auto st = path_status(target, FollowLinks::No);
    if (!st || st->kind == PathKind::File) return std::nullopt;
    auto aside = set_aside(target);
    if (!aside) return std::unexpected(aside.error());
    return *aside;
}

std::error_code write_replacing(const std::filesystem::path& target, std::string_view bytes, unsigned permissions) {
    if (auto aside = set_aside_unless_file(target); !aside) return aside.error();
    const auto suffix = random_temp_suffix();
    if (!suffix) return std::make_error_code(std::errc::resource_unavailable_try_again);
    const auto temp = target.parent_path() / ("." + target.filename().string() + ".tmp" + *suffix);
    auto file = File::open(temp, OpenMode::CreateExclusive, permissions);
    if (!file) return file.error();
    std::error_code ec = file->write_all(bytes);
    if (!ec) ec = file->flush();
    if (auto closed = file->close(); !ec) ec = closed;
    if (!ec) ec = replace_by_rename(temp, target);
    if (ec) (void)remove_entry(temp);
    return ec;
}

std::expected<std::string, std::error_code> read_whole(const std::filesystem::path& path, std::uint64_t limit,
                                                       FollowLinks follow) {
    auto file = File::open(path, OpenMode::Read, 0600, follow);
    if (!file) return std::unexpected(file.error());
    auto size = file->size();
    if (!size) return std::unexpected(size.error());
    if (*size > limit) return std::unexpected(std::make_error_code(std::errc::file_too_large));
    std::string out;
    out.reserve(static_cast<std::size_t>(*size));
    char buf[1 << 16];
    for (;;) {
        auto n = file->read(buf);
        if (!n) return std::unexpected(n.error());
        if (*n == 0) break;
        // The file may grow while it is read: the limit holds for what is read, not what was seen.
        if (out.size() + *n > limit) return std::unexpected(std::make_error_code(std::errc::file_too_large));
        out.append(buf, *n);
    }
    return out;
}

}  // namespace velto::platform
