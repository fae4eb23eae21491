#include "core/screens/pack_builder.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "core/base/atomic_file.h"
#include "core/base/encoding.h"
#include "core/store/file_ops.h"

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
    auto& ops = store::real_file_ops();
    // Folder by folder, never through a link: what a link leads to is no part of the pack.
    std::vector<std::filesystem::path> folders{folder};
    while (!folders.empty()) {
        const auto at = std::move(folders.back());
        folders.pop_back();
        auto entries = ops.list(at);
        if (!entries) return std::unexpected(at.string() + ": " + entries.error().message());
        for (const auto& entry : *entries) {
            auto st = ops.status(entry, store::FollowLinks::No);
            if (st && st->kind == store::EntryKind::Directory) folders.push_back(entry);
            if (!st || st->kind != store::EntryKind::File) continue;
            auto bytes = ops.read(entry);
            if (!bytes) return std::unexpected(entry.string() + ": " + bytes.error().message);
            out.push_back({"/" + std::filesystem::relative(entry, folder).generic_string(), std::move(*bytes)});
        }
    }
    std::sort(out.begin(), out.end(), [](const PackFile& a, const PackFile& b) { return a.name < b.name; });
    return out;
}

}  // namespace velto::core::screens
