#pragma once
// The screens packs installed on this PC: folders "v<packVersion>" under the data folder's screens
// folder (index.json as downloaded, its signature index.json.sig, the pack file pack.bin) and the
// downloads under way, "tmp-<packVersion>". At each start the newest usable pack is chosen, unusable
// and older ones are removed (a pack that could not be read stays for a later start), unfinished
// downloads go; after an install every version but the one in use and the new one goes.
//
// Everything here runs on the calling thread and blocks on the disk; no locks but the two version
// values, which are atomics.
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/base/strict_json.h"
#include "core/store/file_ops.h"
#include "core/update/update_error.h"

namespace velto::core::screens {

// The interface level this program offers the packs: an index or feed asking for more is built for
// a newer program.
inline constexpr std::uint32_t kScreensApi = 1;

struct IndexSummary {
    std::uint64_t pack_version = 0;
    std::uint64_t size = 0;  // the largest offset + len (saturating), 0 without files
    std::uint32_t screens_api = 0;
    bool operator==(const IndexSummary&) const = default;
};

std::expected<IndexSummary, base::JsonError> index_summary(std::string_view index_text);

struct VersionFolder {
    std::uint64_t version = 0;
    std::filesystem::path path;
};

// The version of a folder name "v<decimal>" (an optional "+", digits, no overflow); none otherwise.
std::optional<std::uint64_t> folder_version(std::string_view name);
// The version folders among the entries of a listing, in the listing's order.
std::vector<VersionFolder> version_folders(const std::vector<std::filesystem::path>& listing);

// NotAccepted "{file} is missing" when the error says the file is not there, else Disk "{file}: {text}".
update::UpdateError file_error(std::string_view file, const std::error_code& error);

struct InstalledPack {
    std::string index_text;
    std::filesystem::path pack;
    std::uint64_t version = 0;
};

// The newest usable version folder under `screens` (signed with the key, its index of that version,
// newer than the program's pack, for this interface level, its pack file whole). Removes the unusable
// folders (kept when they could not be read), every older one and every "tmp-" entry.
std::optional<InstalledPack> find_installed(const std::filesystem::path& screens, std::string_view public_key,
                                            std::uint64_t app_pack_version,
                                            store::FileOps& ops = store::real_file_ops());

// Removes every entry whose name starts with "tmp-"; errors are ignored.
void remove_unfinished(const std::filesystem::path& screens, store::FileOps& ops = store::real_file_ops());
// Removes every version folder whose version is not kept; other entries stay; errors are ignored.
void remove_old_packs(const std::filesystem::path& screens, const std::vector<std::uint64_t>& keep,
                      store::FileOps& ops = store::real_file_ops());

// The newest pack this installation holds (set at start, then after each install).
std::atomic<std::uint64_t>& newest_pack_version();
// The pack this run serves (set once, at start).
std::atomic<std::uint64_t>& serving_pack_version();
// At start: the current version becomes `version`; the version in use too while it is still 0.
void note_served_version(std::uint64_t version);

}  // namespace velto::core::screens
