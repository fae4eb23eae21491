#include "core/screens/index.h"

#include "core/base/record.h"

namespace velto::core::screens {
namespace {

// The records as the reader sees them; the public ones carry no reader.
struct FileRecord {
    std::string name;
    std::uint64_t offset = 0;
    std::uint64_t len = 0;
    std::string sha256;
    static constexpr auto fields() {
        using namespace core::base;
        return std::tuple{required("name", &FileRecord::name), required("offset", &FileRecord::offset),
                          required("len", &FileRecord::len), required("sha256", &FileRecord::sha256)};
    }
};

struct IndexRecord {
    std::vector<FileRecord> files;
    std::uint64_t packVersion = 0;
    std::uint32_t screensApi = 0;
    static constexpr auto fields() {
        using namespace core::base;
        return std::tuple{required("files", &IndexRecord::files),
                          with_default("packVersion", &IndexRecord::packVersion),
                          with_default("screensApi", &IndexRecord::screensApi)};
    }
};

constexpr std::string_view kMark = "zzKP";

bool is_placeholder(std::string_view piece) {
    return piece.size() >= 6 && piece.starts_with(kMark) && piece.ends_with("zz");
}

}  // namespace

std::expected<Index, base::JsonError> read_index(std::string_view text) {
    auto record = base::from_text<IndexRecord>(text);
    if (!record) return std::unexpected(record.error());
    Index out;
    out.pack_version = record->packVersion;
    out.screens_api = record->screensApi;
    out.files.reserve(record->files.size());
    for (auto& f : record->files)
        out.files.push_back(FileEntry{std::move(f.name), f.offset, f.len, std::move(f.sha256)});
    return out;
}

std::vector<RouteSegment> route_segments(std::string_view stem) {
    std::vector<RouteSegment> out;
    for (std::size_t from = 0;;) {
        const auto slash = stem.find('/', from);
        const auto piece = stem.substr(from, slash == std::string_view::npos ? std::string_view::npos : slash - from);
        out.push_back(RouteSegment{std::string(piece), is_placeholder(piece)});
        if (slash == std::string_view::npos) break;
        from = slash + 1;
    }
    return out;
}

std::vector<RoutePattern> route_patterns(const std::vector<FileEntry>& files) {
    std::vector<RoutePattern> out;
    for (const auto& f : files) {
        if (f.name.find(kMark) == std::string::npos) continue;
        const auto dot = f.name.rfind('.');
        if (dot == std::string::npos) continue;
        const std::string kind = f.name.substr(dot + 1);
        if (kind != "txt" && kind != "html") continue;
        std::string_view stem = std::string_view(f.name).substr(0, dot);
        while (stem.starts_with('/')) stem.remove_prefix(1);
        out.push_back(RoutePattern{f.name, route_segments(stem), kind});
    }
    return out;
}

}  // namespace velto::core::screens
