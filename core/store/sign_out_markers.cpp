/*
 * Keeps the sign-out markers on disk, where a file's presence is itself the state; nothing is held
 * in memory between calls. The wipe marker is written through the atomic writer and later removed,
 * while the settings marker is read here as a list of ids and removed. Both removals share one
 * helper, so clearing a marker that is already gone succeeds. Failures to write or delete end in
 * the log.
 */
#include "core/store/sign_out_markers.h"

#include <system_error>

#include "core/base/atomic_file.h"
#include "core/base/log.h"
#include "core/base/unicode.h"
#include "core/base/utf8.h"
#include "core/store/file_ops.h"
#include "platform/file.h"

namespace velto::core::store {
namespace {

constexpr std::string_view kTarget = "velto_windows_lib";

// Removes a file; "not found" is success.
std::error_code remove_file(const std::filesystem::path& path) {
    const std::error_code ec = real_file_ops().remove(path);
    return is_not_found(ec) ? std::error_code() : ec;
}

}  // namespace

SignOutMarkers SignOutMarkers::in(const std::filesystem::path& data_folder) {
    // The order must follow the struct's fields, wipe then settings: both are paths, so a swap
    // would still compile.
    return {data_folder / std::string(kSignOutWipeMarker), data_folder / std::string(kSignOutSettingsMarker)};
}

std::vector<std::string> pending_settings_accounts(const std::filesystem::path& marker) {
    auto text = core::base::read_file(marker);
    if (!text || !core::base::is_valid_utf8(*text)) return {};
    std::vector<std::string> ids;
    std::string_view rest = *text;
    while (!rest.empty()) {
        const auto nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        line = core::base::trim_white(line);
        // Copies the line, since the views point into `text`, which dies on return. " a\r\n\nb"
        // gives "a" and "b"; a repeated id is kept twice.
        if (!line.empty()) ids.emplace_back(line);
    }
    return ids;
}

void clear_sign_out_settings_marker(const std::filesystem::path& marker) {
    if (auto ec = remove_file(marker)) core::base::log_error(kTarget, "sign-out settings marker: {}", ec.message());
}

void write_sign_out_wipe_marker(const SignOutMarkers& markers, std::optional<std::string_view> account_id) {
    std::error_code ignored;
    // The result is dropped because a folder that is still missing shows up as a failure of the
    // write below.
    ignored = platform::create_folders(markers.wipe.parent_path());
    if (auto written = core::base::write_file_atomic(markers.wipe, account_id.value_or(std::string_view())); !written)
        core::base::log_error(kTarget, "sign-out marker: {}", written.error());
}

void clear_sign_out_wipe_marker(const SignOutMarkers& markers) {
    if (auto ec = remove_file(markers.wipe)) core::base::log_error(kTarget, "sign-out marker: {}", ec.message());
}

}  // namespace velto::core::store
