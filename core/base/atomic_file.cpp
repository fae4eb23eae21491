#include "core/base/atomic_file.h"

#include <fmt/format.h>

#include <array>

#include "platform/file.h"
#include "platform/process.h"
#include "platform/random.h"

namespace velto::core::base {
namespace {

std::string temp_suffix() {
    std::array<std::byte, 6> raw{};
    std::string out = ".tmp-";
    if (!platform::system_random().fill(raw)) {
        out += std::to_string(platform::current_pid());
        return out;
    }
    static constexpr char hex[] = "0123456789abcdef";
    for (std::byte b : raw) {
        out += hex[std::to_integer<unsigned>(b) >> 4];
        out += hex[std::to_integer<unsigned>(b) & 15];
    }
    return out;
}

}  // namespace

std::expected<void, std::string> write_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                                                   AtomicWriteOptions options) {
    namespace fs = std::filesystem;
    const fs::path parent = path.has_parent_path() ? path.parent_path() : fs::path(".");
    if (options.create_parents) {
        std::error_code ec;
        fs::create_directories(parent, ec);
        if (ec)
            return std::unexpected(fmt::format("The folder {} could not be made: {}.", parent.string(), ec.message()));
    }
    const fs::path tmp = options.temp_name.empty() ? parent / ("." + path.filename().string() + temp_suffix())
                                                   : parent / options.temp_name;
    auto file = platform::File::open(
        tmp, options.temp_name.empty() ? platform::OpenMode::CreateExclusive : platform::OpenMode::CreateTruncate,
        options.mode);
    if (!file)
        return std::unexpected(
            fmt::format("The file {} could not be created: {}.", tmp.string(), file.error().message()));
    auto fail = [&](std::string_view what, std::error_code ec) -> std::expected<void, std::string> {
        std::string msg = fmt::format("{} {}: {}.", what, path.string(), ec.message());
        (void)file->close();
        std::error_code ignored;
        fs::remove(tmp, ignored);
        return std::unexpected(std::move(msg));
    };
    if (auto ec = file->write_all(bytes)) return fail("Writing failed for", ec);
    if (auto ec = file->flush()) return fail("Flushing failed for", ec);
    if (auto ec = file->close()) return fail("Closing failed for", ec);
    if (auto ec = platform::replace_by_rename(tmp, path)) return fail("Renaming failed for", ec);
    return {};
}

std::expected<std::string, ReadError> read_file(const std::filesystem::path& path) {
    auto file = platform::File::open(path, platform::OpenMode::Read);
    if (!file) {
        const auto kind =
            file.error() == std::errc::no_such_file_or_directory ? ReadFailure::Missing : ReadFailure::Unreadable;
        return std::unexpected(
            ReadError{kind, fmt::format("The file {} could not be opened: {}.", path.string(), file.error().message()),
                      file.error()});
    }
    std::string out;
    std::array<char, 1 << 16> buf;
    for (;;) {
        auto n = file->read(buf);
        if (!n)
            return std::unexpected(ReadError{
                ReadFailure::Unreadable,
                fmt::format("The file {} could not be read: {}.", path.string(), n.error().message()), n.error()});
        if (*n == 0) break;
        out.append(buf.data(), *n);
    }
    return out;
}

}  // namespace velto::core::base
