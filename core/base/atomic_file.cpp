#include "core/base/atomic_file.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <span>

#include "platform/file.h"
#include "platform/process.h"
#include "platform/tree_removal.h"

namespace velto::core::base {

std::string random_temp_suffix() {
    if (auto suffix = platform::random_temp_suffix()) return std::move(*suffix);
    // No random source: the clock's nanoseconds and the process id, still made new below.
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    return fmt::format("-{:06x}{:06x}", static_cast<unsigned>(platform::current_pid()) & 0xFFFFFFu,
                       static_cast<unsigned long long>(now) & 0xFFFFFFu);
}

bool is_temp_name_of(std::string_view name, std::string_view base) {
    if (name.size() != base.size() + 13 || !name.starts_with(base) || name[base.size()] != '-') return false;
    const auto digits = name.substr(base.size() + 1);
    return std::all_of(digits.begin(), digits.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string_view tmp_base_of(std::string_view name) {
    constexpr std::size_t kSuffix = 13;  // "-" and 12 hex digits
    if (name.size() < kSuffix) return {};
    const auto base = name.substr(0, name.size() - kSuffix);
    return base.ends_with(".tmp") && is_temp_name_of(name, base) ? base : std::string_view();
}

std::expected<void, std::string> write_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                                                   AtomicWriteOptions options) {
    namespace fs = std::filesystem;
    const fs::path parent = path.has_parent_path() ? path.parent_path() : fs::path(".");
    if (options.create_parents) {
        std::error_code ec;
        ec = platform::create_folders(parent);
        if (ec)
            return std::unexpected(fmt::format("The folder {} could not be made: {}.", parent.string(), ec.message()));
    }
    // Only a plain file of velto's is replaced: a link, a special file or a folder at the name is the
    // person's, set aside beside it with what it holds.
    if (auto aside = platform::set_aside_unless_file(path); !aside)
        return std::unexpected(
            fmt::format("Something that is no file of velto's is at {}, and it could not be set "
                        "aside: {}.",
                        path.string(), aside.error().message()));
    const std::string base = options.temp_name.empty() ? "." + path.filename().string() + ".tmp" : options.temp_name;
    const fs::path tmp = parent / (base + random_temp_suffix());
    auto file = platform::File::open(tmp, platform::OpenMode::CreateExclusive, options.mode);
    if (!file)
        return std::unexpected(
            fmt::format("The file {} could not be created: {}.", tmp.string(), file.error().message()));
    auto fail = [&](std::string_view what, std::error_code ec) -> std::expected<void, std::string> {
        std::string msg = fmt::format("{} {}: {}.", what, path.string(), ec.message());
        (void)file->close();
        (void)platform::remove_entry(tmp);
        return std::unexpected(std::move(msg));
    };
    if (auto ec = file->write_all(bytes)) return fail("Writing failed for", ec);
    if (auto ec = file->flush()) return fail("Flushing failed for", ec);
    if (auto ec = file->close()) return fail("Closing failed for", ec);
    if (auto ec = platform::replace_by_rename(tmp, path)) return fail("Renaming failed for", ec);
    return {};
}

std::expected<std::string, ReadError> read_file(const std::filesystem::path& path, std::uint64_t limit) {
    auto file = platform::File::open(path, platform::OpenMode::Read);
    if (!file) {
        const auto kind =
            file.error() == std::errc::no_such_file_or_directory ? ReadFailure::Missing : ReadFailure::Unreadable;
        return std::unexpected(
            ReadError{kind, fmt::format("The file {} could not be opened: {}.", path.string(), file.error().message()),
                      file.error()});
    }
    auto too_large = [&] {
        const auto ec = std::make_error_code(std::errc::file_too_large);
        return std::unexpected(
            ReadError{ReadFailure::Unreadable,
                      fmt::format("The file {} is larger than the {} bytes it may be.", path.string(), limit), ec});
    };
    const auto size = file->size();
    if (size && *size > limit) return too_large();
    // The bytes go straight into a text of the file's size, so that reading a file costs its size
    // once (a text grown by doubling held up to three times it while it grew). One byte more is
    // asked for than the size said, to see the end; a file that grows meanwhile grows the text.
    std::string out;
    out.resize(size ? static_cast<std::size_t>(*size) + 1 : std::size_t{1} << 16);
    std::size_t got = 0;
    for (;;) {
        if (got == out.size()) {
            const std::uint64_t past_limit = limit == UINT64_MAX ? limit : limit + 1;
            out.resize(static_cast<std::size_t>(std::min<std::uint64_t>(past_limit, out.size() * 2)));
        }
        auto n = file->read(std::span<char>(out.data() + got, out.size() - got));
        if (!n)
            return std::unexpected(ReadError{
                ReadFailure::Unreadable,
                fmt::format("The file {} could not be read: {}.", path.string(), n.error().message()), n.error()});
        if (*n == 0) break;
        got += *n;
        if (got > limit) return too_large();
    }
    out.resize(got);
    if (out.capacity() > got + got / 8 + 64) out.shrink_to_fit();
    return out;
}

}  // namespace velto::core::base
