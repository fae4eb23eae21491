#include "app/velto_connect/scan_commands.h"

#include <utility>

#include "app/velto_connect/page_guard.h"
#include "core/base/log.h"
#include "core/recorder/scan.h"

namespace velto::app::velto_connect {
namespace {

constexpr std::string_view kScanTarget = "velto_windows_lib::velto_connect";
using Json = platform::Json;
using core::recorder::session::LineState;

std::string_view state_word(LineState state) {
    switch (state) {
        case LineState::Ok: return "ok";
        case LineState::Problem: return "problem";
        case LineState::NotChecked: break;
    }
    return "notChecked";
}

Json line_json(const core::recorder::session::BluetoothLine& line) {
    Json j = Json::object();
    j["state"] = state_word(line.state);
    j["opens"] = line.opens.empty() ? Json(nullptr) : Json(line.opens);
    return j;
}

// The Bluetooth state: the report, run on the blocking pool; a check that cannot finish counts as
// no adapter, no radio state and access unspecified.
platform::BluetoothReport bluetooth_state(const Bluetooth& bluetooth, core::base::Runtime& runtime) {
    if (!bluetooth.report) return {};
    try {
        return runtime.spawn_blocking([report = bluetooth.report] { return report(); }).get();
    } catch (...) {
        return {};
    }
}

bool both_ok(const BluetoothLines& lines) {
    return lines.first.state == LineState::Ok && lines.second.state == LineState::Ok;
}

// Clears the scan flag on every way out.
struct ScanFlag {
    ~ScanFlag() { scan_running().store(false); }
};

}  // namespace

BluetoothLines bluetooth_lines(const platform::BluetoothReport& report) {
    return core::recorder::session::bluetooth_lines(report);
}

Json bt_check_json(const BluetoothLines& lines) {
    Json j = Json::object();
    j["ok"] = both_ok(lines);
    j["radio"] = line_json(lines.first);
    j["access"] = line_json(lines.second);
    return j;
}

Bluetooth platform_bluetooth() {
    return {[] { return platform::system_recorder_scanner(); }, [] { return platform::bluetooth_report(); }, kScanTime};
}

std::atomic<bool>& scan_running() {
    static std::atomic<bool> running{false};
    return running;
}

std::expected<Json, std::string> velto_scan(std::string_view webview, const state::AppState& state,
                                            const Bluetooth& bluetooth, core::base::Runtime& runtime) {
    if (auto passed = check_page(webview, state); !passed) return std::unexpected(passed.error());
    bool expected = false;
    if (!scan_running().compare_exchange_strong(expected, true)) return std::unexpected(std::string(kBusy));
    ScanFlag clear;
    auto scanner =
        core::recorder::scan::platform_scanner(bluetooth.scanner ? bluetooth.scanner() : nullptr, bluetooth.report);
    auto seen = core::recorder::scan::run(bluetooth.scan_time, *scanner, runtime.clock());
    if (!seen) {
        core::base::log_info(kScanTarget, "Your velto: scan failed: {}", seen.error().text());
        return std::unexpected(std::string(kBluetooth));
    }
    std::vector<ScanResult> results;
    for (auto& r : *seen)
        results.push_back({std::move(r.id), std::move(r.name), r.signal, static_cast<std::uint8_t>(r.type)});
    if (results.empty() && !both_ok(bluetooth_lines(bluetooth_state(bluetooth, runtime)))) {
        core::base::log_info(kScanTarget, "Your velto: scan found nothing and a Bluetooth line is not ok");
        return std::unexpected(std::string(kBluetooth));
    }
    auto rows = scan_rows(results);
    const auto count = results.size();
    set_scan_results(std::move(results));
    if (count > 0) core::base::log_info(kScanTarget, "Your velto: scan done, {} velto", count);
    return rows;
}

std::expected<Json, std::string> velto_bt_check(std::string_view webview, const state::AppState& state,
                                                const Bluetooth& bluetooth, core::base::Runtime& runtime) {
    if (auto passed = check_page(webview, state); !passed) return std::unexpected(passed.error());
    return bt_check_json(bluetooth_lines(bluetooth_state(bluetooth, runtime)));
}

}  // namespace velto::app::velto_connect
