#include "core/screens/installed.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "core/base/log.h"
#include "core/base/utf8.h"
#include "core/screens/index.h"
#include "core/update/signature.h"

namespace velto::core::screens {
namespace {

using update::UpdateError;

constexpr std::string_view kTarget = "screen_update";
constexpr std::string_view kUnfinished = "tmp-";

std::optional<std::string> name_of(const std::filesystem::path& entry) {
    try {
        const auto name = entry.filename().u8string();
        std::string text(name.begin(), name.end());
        if (!base::is_valid_utf8(text)) return std::nullopt;
        return text;
    } catch (const std::exception&) {
        return std::nullopt;  // a name that is no Unicode
    }
}

// One folder's checks, in order; the index text and the pack file's path when it passes.
std::expected<InstalledPack, UpdateError> check_folder(const VersionFolder& folder, std::string_view public_key,
                                                       std::uint64_t app_pack_version, store::FileOps& ops) {
    auto index = ops.read(folder.path / "index.json");
    if (!index) return std::unexpected(file_error("index.json", index.error().code));
    auto signature = ops.read(folder.path / "index.json.sig");
    if (!signature) return std::unexpected(file_error("index.json.sig", signature.error().code));
    if (auto signed_ok = update::verify_signature(public_key, *index, *signature); !signed_ok)
        return std::unexpected(signed_ok.error());
    const auto summary = index_summary(*index);
    if (!summary) return std::unexpected(UpdateError::not_accepted("index: " + summary.error().display()));
    if (summary->pack_version != folder.version)
        return std::unexpected(UpdateError::not_accepted("version differs from the folder's"));
    if (app_pack_version >= folder.version)
        return std::unexpected(UpdateError::not_accepted("not newer than the pack in the app"));
    if (summary->screens_api > kScreensApi) return std::unexpected(UpdateError::not_accepted("built for a newer app"));
    const auto pack = folder.path / "pack.bin";
    const auto status = ops.status(pack, store::FollowLinks::Yes);
    if (!status) return std::unexpected(file_error("pack.bin", status.error()));
    if (status->size != summary->size) return std::unexpected(UpdateError::not_accepted("pack has the wrong size"));
    return InstalledPack{std::move(*index), pack, folder.version};
}

}  // namespace

std::expected<IndexSummary, base::JsonError> index_summary(std::string_view index_text) {
    const auto index = read_index(index_text);
    if (!index) return std::unexpected(index.error());
    IndexSummary out{index->pack_version, 0, index->screens_api};
    constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
    for (const auto& f : index->files) out.size = std::max(out.size, f.offset > kMax - f.len ? kMax : f.offset + f.len);
    return out;
}

std::optional<std::uint64_t> folder_version(std::string_view name) {
    if (!name.starts_with('v')) return std::nullopt;
    auto digits = name.substr(1);
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

std::vector<VersionFolder> version_folders(const std::vector<std::filesystem::path>& listing) {
    std::vector<VersionFolder> out;
    for (const auto& entry : listing) {
        const auto name = name_of(entry);
        if (!name) continue;
        if (const auto version = folder_version(*name)) out.push_back({*version, entry});
    }
    return out;
}

UpdateError file_error(std::string_view file, const std::error_code& error) {
    if (store::is_not_found(error)) return UpdateError::not_accepted(std::string(file) + " is missing");
    return UpdateError::disk(std::string(file) + ": " + error.message());
}

std::optional<InstalledPack> find_installed(const std::filesystem::path& screens, std::string_view public_key,
                                            std::uint64_t app_pack_version, store::FileOps& ops) {
    const auto listing = ops.list(screens);
    if (!listing) return std::nullopt;
    auto folders = version_folders(*listing);
    std::stable_sort(folders.begin(), folders.end(),
                     [](const VersionFolder& a, const VersionFolder& b) { return a.version > b.version; });
    std::optional<InstalledPack> chosen;
    for (const auto& folder : folders) {
        if (chosen) {
            (void)ops.remove_tree(folder.path);
            continue;
        }
        auto checked = check_folder(folder, public_key, app_pack_version, ops);
        if (checked) {
            chosen = std::move(*checked);
        } else if (checked.error().kind == UpdateError::Kind::Disk) {
            base::log_warn(kTarget, "screens pack v{} could not be read, kept: {}", folder.version,
                           checked.error().display());
        } else {
            base::log_warn(kTarget, "screens pack v{} not used: {}", folder.version, checked.error().display());
            (void)ops.remove_tree(folder.path);
        }
    }
    remove_unfinished(screens, ops);
    return chosen;
}

void remove_unfinished(const std::filesystem::path& screens, store::FileOps& ops) {
    const auto listing = ops.list(screens);
    if (!listing) return;
    for (const auto& entry : *listing) {
        const auto name = name_of(entry);
        if (!name || !name->starts_with(kUnfinished)) continue;
        const auto status = ops.status(entry, store::FollowLinks::No);
        if (status && status->kind == store::EntryKind::Directory)
            (void)ops.remove_tree(entry);
        else
            (void)ops.remove(entry);
    }
}

void remove_old_packs(const std::filesystem::path& screens, const std::vector<std::uint64_t>& keep,
                      store::FileOps& ops) {
    const auto listing = ops.list(screens);
    if (!listing) return;
    for (const auto& folder : version_folders(*listing)) {
        if (std::find(keep.begin(), keep.end(), folder.version) != keep.end()) continue;
        const auto status = ops.status(folder.path, store::FollowLinks::No);
        if (status && status->kind == store::EntryKind::Directory) (void)ops.remove_tree(folder.path);
    }
}

std::atomic<std::uint64_t>& newest_pack_version() {
    static std::atomic<std::uint64_t> version{0};
    return version;
}

std::atomic<std::uint64_t>& serving_pack_version() {
    static std::atomic<std::uint64_t> version{0};
    return version;
}

void note_served_version(std::uint64_t version) {
    newest_pack_version().store(version);
    std::uint64_t unset = 0;
    serving_pack_version().compare_exchange_strong(unset, version);
}

}  // namespace velto::core::screens
