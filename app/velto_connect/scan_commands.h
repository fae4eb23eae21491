#pragma once
// The Your velto page's look for recorders nearby (`velto_scan`) and its question why none turns
// up (`velto_bt_check`: two lines, the radio's and the access's, each with its state and the
// Windows settings page that could fix it). The lines are the connect step's own
// (core/recorder/connect.h), so the page, the connect step and the set-up say the same.
//
// One scan at a time in the whole process: a process-wide flag taken by compare-and-set; a second
// scan fails with "busy" at once and leaves the running one alone. The scan takes 10 s; the
// Bluetooth check runs on the run time's blocking pool.
#include <atomic>
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/state/app_state.h"
#include "core/base/runtime.h"
#include "core/recorder/connect.h"
#include "platform/app_shell.h"
#include "platform/bluetooth.h"

namespace velto::app::velto_connect {

inline constexpr std::chrono::seconds kScanTime{10};
inline constexpr std::string_view kBusy = "busy";
inline constexpr std::string_view kBluetooth = "bluetooth";

using BluetoothLines = std::pair<core::recorder::session::BluetoothLine, core::recorder::session::BluetoothLine>;
BluetoothLines bluetooth_lines(const platform::BluetoothReport& report);
// {"ok", "radio": {"state", "opens"}, "access": {"state", "opens"}}
platform::Json bt_check_json(const BluetoothLines& lines);

// Where a scan and a check get their Bluetooth from; the running program's is the platform's.
struct Bluetooth {
    std::function<std::unique_ptr<platform::RecorderScanner>()> scanner;
    std::function<platform::BluetoothReport()> report;
    std::chrono::milliseconds scan_time = kScanTime;
};
Bluetooth platform_bluetooth();

// Set while a scan runs.
std::atomic<bool>& scan_running();

std::expected<platform::Json, std::string> velto_scan(std::string_view webview, const state::AppState& state,
                                                      const Bluetooth& bluetooth, core::base::Runtime& runtime);
std::expected<platform::Json, std::string> velto_bt_check(std::string_view webview, const state::AppState& state,
                                                          const Bluetooth& bluetooth, core::base::Runtime& runtime);

}  // namespace velto::app::velto_connect
