#pragma once
// The guard every command of the Your velto page passes first, and the two process-wide records it
// and the flow read: the person the page was opened for, and what the last Bluetooth scan found.
// The found list (`velto_flow_found`) and the settings opener (`velto_bt_open_settings`) live here
// too.
//
// Locks: the page person and the scan results each sit behind a plain lock of their own, held only
// to copy or replace the slot; nothing is compared or filtered under it.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/state/app_state.h"
#include "platform/app_shell.h"

namespace velto::app::velto_connect {

inline constexpr std::string_view kYourVeltoLabel = "your-velto";
inline constexpr std::string_view kNotAvailable = "not available";
inline constexpr std::string_view kNotASettingsPage = "not a settings page";
inline constexpr std::string_view kSettingsDidNotOpen = "Windows settings did not open";

void set_page_person(std::optional<std::string> user_id);
std::optional<std::string> page_person();

// Passes only for the web view labelled "your-velto" while the page person is set and equals the
// signed-in person's user id byte for byte; otherwise "not available".
std::expected<void, std::string> check_page(std::string_view webview, const state::AppState& state);

// One recorder of a scan: its address text, its advertised name, its signal strength and the
// scan's flag byte (kept as it came).
struct ScanResult {
    std::string address;
    std::string name;
    std::optional<std::int16_t> rssi;
    std::uint8_t flags = 0;
    bool operator==(const ScanResult&) const = default;
};

void set_scan_results(std::vector<ScanResult> results);
std::vector<ScanResult> scan_results();
// The first result whose address equals the text, ASCII case ignored.
std::optional<ScanResult> find_scanned(std::string_view address);

// The rows of the `velto_scan` answer: [{"address", "name", "rssi"}...] in the scan's order.
platform::Json scan_rows(const std::vector<ScanResult>& results);

// One row of `velto_flow_found`: the scan's address, the name to show and the ID tail (10
// upper-case hex digits) of the advertised name.
struct FoundRecorder {
    std::string address;
    std::string name;
    std::string tail;
    bool operator==(const FoundRecorder&) const = default;
};
// The results whose advertised name carries a tail of exactly 10 hex digits, in order.
std::vector<FoundRecorder> found_rows(const std::vector<ScanResult>& results);
platform::Json found_json(const std::vector<FoundRecorder>& rows);

namespace flow {
// The body of `velto_flow_found`: the guard, the connect switch, the found rows.
std::expected<std::vector<FoundRecorder>, std::string> found(std::string_view webview, const state::AppState& state,
                                                             bool connect_on);
}  // namespace flow

// The settings address of a page name: "bluetooth" or "privacy-radios" exactly; none otherwise.
std::optional<std::string_view> settings_address(std::string_view page);
// The body of `velto_bt_open_settings`: the guard, the page's address, the shell's opener.
std::expected<void, std::string> open_bluetooth_settings(platform::App& app, std::string_view webview,
                                                         const state::AppState& state, std::string_view page);

}  // namespace velto::app::velto_connect
