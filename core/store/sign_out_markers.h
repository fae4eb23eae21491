#pragma once
// The sign-out marker files of the data folder: written before a sign-out's local wipe begins and
// deleted when it ends, so that the next start can finish a sign-out that a cut-off run left behind.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velto::core::store {

inline constexpr std::string_view kSignOutWipeMarker = "sign-out-wipe.pending";
inline constexpr std::string_view kSignOutSettingsMarker = "sign-out-settings.pending";

// The account ids in sign-out-settings.pending, one a line (CRLF or LF, trimmed, blank lines
// skipped), in file order. Empty when the file is missing, unreadable or not UTF-8.
std::vector<std::string> pending_settings_accounts(const std::filesystem::path& marker);

// Deletes sign-out-settings.pending; a failure other than "not found" is logged, never passed on.
void clear_sign_out_settings_marker(const std::filesystem::path& marker);

// The paths of the two sign-out markers.
struct SignOutMarkers {
    std::filesystem::path wipe;
    std::filesystem::path settings;
    static SignOutMarkers in(const std::filesystem::path& data_folder);
};

// Writes sign-out-wipe.pending with the account id (empty without one), replacing an older one.
// The file is written whole under a temporary name and then renamed, so a cut-off run never
// leaves a torn id behind. A failure is logged, never passed on.
void write_sign_out_wipe_marker(const SignOutMarkers& markers, std::optional<std::string_view> account_id);

// Deletes sign-out-wipe.pending; a failure other than "not found" is logged, never passed on.
void clear_sign_out_wipe_marker(const SignOutMarkers& markers);

}  // namespace velto::core::store
