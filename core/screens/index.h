#pragma once
// The screens pack's index: where each file of the interface lies in the pack file and what its
// SHA-256 is, and the route patterns of the pages whose paths hold placeholder segments
// ("/recordings/zzKPidzz.html" answers "/recordings/<id>"). Pure reading of a JSON text; no locks,
// no files, no time limits.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/strict_json.h"

namespace velto::core::screens {

struct FileEntry {
    std::string name;  // the path in the web application, with its leading "/"
    std::uint64_t offset = 0;
    std::uint64_t len = 0;
    std::string sha256;  // 64 lower-case hexadecimal digits
    bool operator==(const FileEntry&) const = default;
};

struct Index {
    std::vector<FileEntry> files;
    std::uint64_t pack_version = 0;  // 0 when the index does not say
    std::uint32_t screens_api = 0;   // 0 when the index does not say
};

// The index text read strictly: unknown members skipped, a member given twice, a missing required
// member or a value of the wrong type refused with the reader's placed error.
std::expected<Index, base::JsonError> read_index(std::string_view text);

struct RouteSegment {
    std::string text;
    bool placeholder = false;  // at least 6 bytes, starting "zzKP" and ending "zz"
    bool operator==(const RouteSegment&) const = default;
};

struct RoutePattern {
    std::string name;  // the entry's name
    std::vector<RouteSegment> segments;
    std::string kind;  // "html" or "txt"
};

// The stem split at every "/", empty pieces kept (an empty stem gives one empty segment).
std::vector<RouteSegment> route_segments(std::string_view stem);
// The pattern of every entry whose name holds "zzKP" and ends in ".html" or ".txt", in index order.
std::vector<RoutePattern> route_patterns(const std::vector<FileEntry>& files);

}  // namespace velto::core::screens
