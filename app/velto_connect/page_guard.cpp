/*
 * Holds a person slot and a scan slot as function-local statics, gates commands on the first and
 * builds rows from the second. check_page compares the stored person with the session's signed-in
 * user, and flow::found and open_bluetooth_settings run it before anything else, so a refused
 * caller learns nothing about the switch or the page name. Readers get copies, so matching and row
 * building work on a snapshot that a newer scan can't change.
 */
#include "app/velto_connect/page_guard.h"

#include <mutex>
#include <utility>

#include "app/velto_connect/cards.h"
#include "core/base/ascii.h"
#include "core/base/log.h"
#include "core/recorder/names.h"

namespace velto::app::velto_connect {
namespace {

constexpr std::string_view kTarget = "velto_windows_lib::velto_connect";

struct PagePerson {
    std::mutex mu;
    std::optional<std::string> user_id;
};
PagePerson& page_person_slot() {
    static PagePerson slot;
    return slot;
}

struct LastScan {
    std::mutex mu;
    std::vector<ScanResult> results;
};
LastScan& last_scan() {
    static LastScan slot;
    return slot;
}

}  // namespace

void set_page_person(std::optional<std::string> user_id) {
    auto& slot = page_person_slot();
    std::lock_guard lk(slot.mu);
    slot.user_id = std::move(user_id);
}

std::optional<std::string> page_person() {
    auto& slot = page_person_slot();
    std::lock_guard lk(slot.mu);
    return slot.user_id;
}

std::expected<void, std::string> check_page(std::string_view webview, const state::AppState& state) {
    // A null session counts as signed out, so the check fails below instead of dereferencing it.
    const auto user = state.session ? state.session->signed_in_user() : std::nullopt;
    const auto person = page_person();
    // The empty tests come before the comparison, so two empty values never count as a match: with
    // no page person and nobody signed in, the answer is still a refusal.
    if (webview != kYourVeltoLabel || !person || !user || user->id != *person)
        return std::unexpected(std::string(kNotAvailable));
    return {};
}

// Replaces the whole list, so an empty vector clears the earlier scan.
void set_scan_results(std::vector<ScanResult> results) {
    auto& slot = last_scan();
    std::lock_guard lk(slot.mu);
    slot.results = std::move(results);
}

std::vector<ScanResult> scan_results() {
    auto& slot = last_scan();
    std::lock_guard lk(slot.mu);
    return slot.results;
}

std::optional<ScanResult> find_scanned(std::string_view address) {
    // The loop walks a temporary copy that lives until the loop ends, so moving the hit out leaves
    // the stored scan intact.
    for (auto& result : scan_results())
        if (core::base::equals_ignore_ascii_case(result.address, address)) return std::move(result);
    return std::nullopt;
}

platform::Json scan_rows(const std::vector<ScanResult>& results) {
    auto rows = platform::Json::array();
    for (const auto& r : results) {
        platform::Json row = platform::Json::object();
        row["address"] = r.address;
        row["name"] = r.name;
        // A missing signal strength becomes null, so the key is present in every row.
        row["rssi"] = r.rssi ? platform::Json(static_cast<int>(*r.rssi)) : platform::Json(nullptr);
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<FoundRecorder> found_rows(const std::vector<ScanResult>& results) {
    std::vector<FoundRecorder> rows;
    for (const auto& r : results) {
        auto tail = core::recorder::id_tail(r.name);
        // A name without a tail, or with one of another length, is skipped, so there can be fewer
        // rows than scan results.
        if (!tail || tail->size() != 10) continue;
        rows.push_back({r.address, flow::display_name(r), std::move(*tail)});
    }
    return rows;
}

platform::Json found_json(const std::vector<FoundRecorder>& rows) {
    auto out = platform::Json::array();
    for (const auto& r : rows) {
        platform::Json row = platform::Json::object();
        row["address"] = r.address;
        row["name"] = r.name;
        row["tail"] = r.tail;
        out.push_back(std::move(row));
    }
    return out;
}

std::expected<std::vector<FoundRecorder>, std::string> flow::found(std::string_view webview,
                                                                   const state::AppState& state, bool connect_on) {
    if (auto passed = check_page(webview, state); !passed) return std::unexpected(passed.error());
    // A switched-off connect gives the same text as a failed guard, so the page can't tell the two
    // apart.
    if (!connect_on) return std::unexpected(std::string(kNotAvailable));
    // An empty scan yields an empty list, not an error.
    return found_rows(scan_results());
}

// The page's text is only compared, never opened itself. The returned views point at string
// literals and stay valid for the whole run.
std::optional<std::string_view> settings_address(std::string_view page) {
    if (page == "bluetooth") return "ms-settings:bluetooth";
    if (page == "privacy-radios") return "ms-settings:privacy-radios";
    return std::nullopt;
}

std::expected<void, std::string> open_bluetooth_settings(platform::App& app, std::string_view webview,
                                                         const state::AppState& state, std::string_view page) {
    if (auto passed = check_page(webview, state); !passed) return std::unexpected(passed.error());
    const auto address = settings_address(page);
    if (!address) return std::unexpected(std::string(kNotASettingsPage));
    if (!app.open_url(*address)) {
        // The opener's own text may carry a path or a handler's name: it is not logged.
        core::base::log_warn(kTarget, "Your velto: a Bluetooth settings page did not open");
        return std::unexpected(std::string(kSettingsDidNotOpen));
    }
    return {};
}

}  // namespace velto::app::velto_connect
