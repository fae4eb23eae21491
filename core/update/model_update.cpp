#include "core/update/model_update.h"

#include <charconv>
#include <cstring>
#include <limits>

#include "core/base/ascii.h"
#include "core/base/atomic_file.h"
#include "core/base/log.h"
#include "core/base/strict_json.h"
#include "core/base/try.h"
#include "core/store/file_ops.h"
#include "core/update/signature.h"

namespace velto::core::update {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kTarget = "velto_core::model_update";

void remove_folder(const fs::path& p) { (void)store::real_file_ops().remove_tree(p); }

std::error_code rename_folder(const fs::path& from, const fs::path& to) {
    return store::real_file_ops().rename(from, to);
}

bool is_lower_hex_digest(std::string_view s) {
    if (s.size() != 64) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

UpdateError meta_error(std::string message) { return UpdateError::not_accepted("model.json: " + std::move(message)); }

template <class T>
std::expected<T, UpdateError> unsigned_member(const nlohmann::ordered_json& j, const char* key,
                                              const std::string& where) {
    const auto it = j.find(key);
    if (it == j.end()) return std::unexpected(meta_error(fmt::format("missing field `{}`{}", key, where)));
    if (!it->is_number_unsigned() && !(it->is_number_integer() && it->get<std::int64_t>() >= 0))
        return std::unexpected(
            meta_error(fmt::format("invalid type for `{}`: expected an unsigned integer{}", key, where)));
    const auto v = it->get<std::uint64_t>();
    if (v > std::numeric_limits<T>::max())
        return std::unexpected(meta_error(fmt::format("number too large for `{}`{}", key, where)));
    return static_cast<T>(v);
}

}  // namespace

std::expected<Meta, UpdateError> parse_meta(std::string_view bytes) {
    const auto doc = core::base::parse_strict(bytes);
    if (!doc) return std::unexpected(meta_error(doc.error().display()));
    const auto [line, column] = core::base::line_column(bytes, bytes.size());
    const std::string where = fmt::format(" at line {} column {}", line, column);
    if (!doc->is_object()) return std::unexpected(meta_error("invalid type: expected a model description" + where));
    Meta meta;
    auto version = unsigned_member<std::uint64_t>(*doc, "modelVersion", where);
    if (!version) return std::unexpected(version.error());
    auto api = unsigned_member<std::uint32_t>(*doc, "speechApi", where);
    if (!api) return std::unexpected(api.error());
    const auto sha = doc->find("sha256");
    if (sha == doc->end()) return std::unexpected(meta_error("missing field `sha256`" + where));
    if (!sha->is_string()) return std::unexpected(meta_error("invalid type for `sha256`: expected a string" + where));
    auto size = unsigned_member<std::uint64_t>(*doc, "bytes", where);
    if (!size) return std::unexpected(size.error());
    meta = {*version, *api, sha->get<std::string>(), *size};
    if (!is_lower_hex_digest(meta.sha256) || meta.bytes == 0 || meta.bytes > kMaxModelBytes || meta.model_version == 0)
        return std::unexpected(UpdateError::not_accepted("model.json is not a model description"));
    return meta;
}

std::expected<std::string, UpdateError> read_file(const fs::path& folder, std::string_view name) {
    auto bytes = core::base::read_file(folder / name);
    if (!bytes) return std::unexpected(UpdateError::disk(fmt::format("{}: {}", name, bytes.error().code.message())));
    return std::move(*bytes);
}

std::uint64_t read_rejected(const fs::path& model_folder) {
    const auto text = read_file(model_folder, "rejected");
    if (!text) return 0;
    std::string_view s = base::trim_ascii(*text);
    if (s.starts_with('+')) s.remove_prefix(1);
    if (s.empty()) return 0;
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc{} || end != s.data() + s.size()) return 0;
    return value;
}

void reject(const fs::path& model_folder, std::uint64_t version) {
    const std::uint64_t highest = std::max(version, read_rejected(model_folder));
    (void)core::base::write_file_atomic(model_folder / "rejected", std::to_string(highest), {0644, false});
    remove_folder(model_folder / "update");
}

std::expected<void, UpdateError> install(const fs::path& model_folder, const fs::path& staged) {
    const fs::path update = model_folder / "update";
    const fs::path old = model_folder / "update-old";
    remove_folder(old);
    std::error_code ec;
    const bool existed = fs::exists(fs::symlink_status(update, ec));
    if (existed) {
        ec = rename_folder(update, old);
        if (ec) {
            remove_folder(staged);
            return std::unexpected(UpdateError::disk(ec.message()));
        }
    }
    ec = rename_folder(staged, update);
    if (ec) {
        if (existed) (void)rename_folder(old, update);
        remove_folder(staged);
        return std::unexpected(UpdateError::disk(ec.message()));
    }
    remove_folder(old);
    return {};
}

void tidy_folders(const fs::path& model_folder) {
    remove_folder(model_folder / "tmp-update");
    const fs::path update = model_folder / "update";
    const fs::path old = model_folder / "update-old";
    std::error_code ec;
    if (!fs::is_directory(old, ec)) return;
    if (!fs::exists(fs::symlink_status(update, ec))) {
        // An install was cut off between its two renames: the previous update goes back.
        ec = rename_folder(old, update);
        if (ec)
            core::base::log_warn(kTarget, "speech model: the installed model put aside could not be put back: {}",
                                 ec.message());
    } else {
        remove_folder(old);
    }
}

std::optional<ModelCandidate> check_installed(const fs::path& model_folder, std::string_view public_key,
                                              std::uint64_t shipped_version) {
    const fs::path update = model_folder / "update";
    std::error_code ec;
    const auto status = fs::status(update, ec);
    if (ec || !fs::is_directory(status)) return std::nullopt;

    auto checked = [&]() -> std::expected<ModelCandidate, UpdateError> {
        auto meta_bytes = read_file(update, "model.json");
        if (!meta_bytes) return std::unexpected(meta_bytes.error());
        auto signature = read_file(update, "model.json.sig");
        if (!signature) return std::unexpected(signature.error());
        VELTO_TRY(core::update::verify_signature(public_key, *meta_bytes, *signature));
        auto meta = parse_meta(*meta_bytes);
        if (!meta) return std::unexpected(meta.error());
        if (meta->model_version <= shipped_version)
            return std::unexpected(UpdateError::not_accepted("not newer than the model in the app"));
        if (meta->speech_api > kSpeechApi) return std::unexpected(UpdateError::not_accepted("built for a newer app"));
        std::error_code size_ec;
        const auto size = fs::file_size(update / "model.bin", size_ec);
        if (size_ec) return std::unexpected(UpdateError::disk("model.bin: " + size_ec.message()));
        if (size != meta->bytes) return std::unexpected(UpdateError::not_accepted("model has the wrong size"));
        return ModelCandidate{update / "model.bin", meta->sha256, meta->model_version};
    }();

    if (!checked) {
        if (checked.error().kind == UpdateError::Kind::Disk) {
            core::base::log_warn(kTarget, "speech model update could not be read, kept: {}", checked.error().display());
        } else {
            core::base::log_warn(kTarget, "speech model update not used: {}", checked.error().display());
            remove_folder(update);
        }
        return std::nullopt;
    }
    if (checked->version <= read_rejected(model_folder)) {
        core::base::log_warn(kTarget, "speech model v{} not used: it was dropped before", checked->version);
        remove_folder(update);
        return std::nullopt;
    }
    return *checked;
}

}  // namespace velto::core::update
