#include "core/screens/pack_builder.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "core/base/atomic_file.h"
#include "core/base/encoding.h"

namespace velto::core::screens {

BuiltPack build_pack(const std::vector<PackFile>& files, std::uint64_t pack_version, std::uint32_t screens_api) {
    BuiltPack out;
    nlohmann::ordered_json entries = nlohmann::ordered_json::array();
    for (const auto& f : files) {
        entries.push_back({{"name", f.name},
                           {"offset", out.pack.size()},
                           {"len", f.bytes.size()},
                           {"sha256", base::sha256_hex(f.bytes)}});
        out.pack += f.bytes;
    }
    out.index_text =
        nlohmann::ordered_json{{"files", entries}, {"packVersion", pack_version}, {"screensApi", screens_api}}.dump();
    return out;
}

std::expected<std::vector<PackFile>, std::string> folder_files(const std::filesystem::path& folder) {
    std::vector<PackFile> out;
    std::error_code ec;
    std::filesystem::recursive_directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        auto bytes = base::read_file(it->path());
        if (!bytes) return std::unexpected(it->path().string() + ": " + bytes.error().message);
        out.push_back({"/" + std::filesystem::relative(it->path(), folder).generic_string(), std::move(*bytes)});
    }
    if (ec) return std::unexpected(folder.string() + ": " + ec.message());
    std::sort(out.begin(), out.end(), [](const PackFile& a, const PackFile& b) { return a.name < b.name; });
    return out;
}

}  // namespace velto::core::screens
