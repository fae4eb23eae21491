// The recorder scan: merging sightings (factory names only, the best signal, the address type),
// the rows' order and 20 s window, and what a scan gives when Bluetooth cannot be used.
#include "core/recorder/scan.h"

#include <gtest/gtest.h>

namespace velto::core::recorder::scan::scan_test {
namespace {

using namespace std::chrono_literals;
const auto t0 = std::chrono::steady_clock::time_point{} + 1h;

TEST(RecorderScan, MergingSightings) {
    Table table;
    merge_sighting(table, {"VELTO_B2C3D4E5F6", 0xA1B2C3D4E5F6, -70, AddressType::Public}, t0);
    merge_sighting(table, {"  ", 0xA1B2C3D4E5F6, -60, AddressType::Unknown}, t0 + 1s);
    merge_sighting(table, {"", 0xA1B2C3D4E5F6, std::nullopt, AddressType::Unknown}, t0 + 2s);
    merge_sighting(table, {"", 0x111111111111, -20, AddressType::Public}, t0);  // never named: never listed
    auto rows = collect_seen(table, t0 + 2s);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], (SeenRecorder{"A1B2C3D4E5F6", "VELTO_B2C3D4E5F6", -60, AddressType::Public}));
    // A recorder's name, then another device's: it is no recorder.
    merge_sighting(table, {"Headphones", 0xA1B2C3D4E5F6, -50, AddressType::Public}, t0 + 3s);
    EXPECT_TRUE(collect_seen(table, t0 + 3s).empty());
}

TEST(RecorderScan, RowsByStrengthNameAndId) {
    Table table;
    merge_sighting(table, {"VELTO_B", 0x2, -60, AddressType::Random}, t0);
    merge_sighting(table, {"VELTO_A", 0x3, -60, AddressType::Public}, t0);
    merge_sighting(table, {"VELTO_A", 0x1, -60, AddressType::Public}, t0);
    merge_sighting(table, {"VELTO_AA", 0x4, -60, AddressType::Public}, t0);
    merge_sighting(table, {"VELTO_Z", 0x5, -100, AddressType::Public}, t0);
    merge_sighting(table, {"VELTO_Q", 0x6, std::nullopt, AddressType::Public}, t0);
    merge_sighting(table, {"VELTO_OLD", 0x7, -10, AddressType::Public}, t0 - 21s);
    merge_sighting(table, {"VELTO_EDGE", 0x8, -100, AddressType::Public}, t0 - 20s);  // 20.0 s ago: still in
    std::vector<std::string> ids;
    for (const auto& r : collect_seen(table, t0)) ids.push_back(r.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"000000000001", "000000000003", "000000000004", "000000000002",
                                             "000000000008", "000000000005", "000000000006"}));
}

class FakeScanner final : public Scanner {
public:
    std::vector<Sighting> sightings;
    std::optional<ScanError> start_error, check_error, reason;
    int stops = 0;
    std::optional<ScanError> start(std::function<void(const Sighting&)> on) override {
        if (start_error) return start_error;
        for (const auto& s : sightings) on(s);
        return std::nullopt;
    }
    void stop() override { ++stops; }
    std::optional<ScanError> check() override { return check_error; }
    std::optional<ScanError> stop_reason() override { return reason; }
};

TEST(RecorderScan, WhatAScanGives) {
    base::ManualClock clock;
    FakeScanner off;
    off.check_error = ScanError{ScanError::Kind::BluetoothOff, {}};
    EXPECT_EQ(run(10s, off, clock).error().text(), "Bluetooth is switched off on this computer");
    FakeScanner seen = off;
    seen.sightings = {{"VELTO_B2C3D4E5F6", 0xA1B2C3D4E5F6, -50, AddressType::Public}};
    EXPECT_EQ(run(10s, seen, clock)->size(), 1u);  // rows need no check
    FakeScanner empty;
    EXPECT_TRUE(run(10s, empty, clock)->empty());
    FakeScanner stopped;
    stopped.reason = ScanError{ScanError::Kind::StoppedByItself, "the radio went off"};
    EXPECT_EQ(run(10s, stopped, clock).error().text(), "the Bluetooth scan stopped by itself: the radio went off");
    FakeScanner refused;
    refused.start_error = ScanError{ScanError::Kind::NoPermission, {}};
    EXPECT_EQ(run(10s, refused, clock).error().kind, ScanError::Kind::NoPermission);
    EXPECT_EQ(refused.stops, 0);
    EXPECT_EQ(report_error({2, 0, 0}), std::nullopt);
    EXPECT_EQ(report_error({0, 2, 3})->kind, ScanError::Kind::NoAdapter);
    EXPECT_EQ(report_error({1, 0, 0})->kind, ScanError::Kind::NoAdapter);  // no Bluetooth LE
    EXPECT_EQ(report_error({2, 0, 2})->kind, ScanError::Kind::NoPermission);
    // Access left unspecified is no permission, as for the link's own check; a radio disabled or
    // of unknown state is not on.
    EXPECT_EQ(report_error({2, 0, 3})->kind, ScanError::Kind::NoPermission);
    EXPECT_EQ(report_error({2, 2, 0})->kind, ScanError::Kind::BluetoothOff);
    EXPECT_EQ(report_error({2, 1, 0})->kind, ScanError::Kind::BluetoothOff);
}

// The platform's scanner as the scan sees it: what it could not read stays unknown, and its own
// failures (a start that could not listen, a stop by the system) become the scan's errors.
class PlatformDouble final : public platform::RecorderScanner {
public:
    void start(std::function<void(const platform::RecorderSighting&)> seen) override { seen_ = std::move(seen); }
    void stop() override { seen_ = nullptr; }
    std::optional<std::string> start_failure() override { return failure; }
    std::optional<std::string> stop_reason() override { return reason; }
    std::function<void(const platform::RecorderSighting&)> seen_;
    std::optional<std::string> failure;
    std::optional<std::string> reason;
};

TEST(RecorderScan, ThePlatformsScannerAndItsFailures) {
    auto owned = std::make_unique<PlatformDouble>();
    auto* raw = owned.get();
    auto scanner = platform_scanner(std::move(owned), [] { return platform::BluetoothReport{2, 0, 0}; });
    std::vector<Sighting> got;
    ASSERT_EQ(scanner->start([&](const Sighting& s) { got.push_back(s); }), std::nullopt);
    platform::RecorderSighting heard{"VELTO_1", -50, 0xA1, false, true, true};
    raw->seen_(heard);
    heard.has_rssi = false;
    heard.type_known = false;
    raw->seen_(heard);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].signal, -50);
    EXPECT_EQ(got[0].type, AddressType::Random);
    EXPECT_EQ(got[1].signal, std::nullopt);
    EXPECT_EQ(got[1].type, AddressType::Unknown);
    EXPECT_EQ(scanner->stop_reason(), std::nullopt);
    raw->reason = "Bluetooth was switched off in Windows";
    EXPECT_EQ(scanner->stop_reason(), (ScanError{ScanError::Kind::StoppedByItself, *raw->reason}));
    scanner->stop();
    raw->failure = "Class not registered (0x80040154)";
    EXPECT_EQ(scanner->start([](const Sighting&) {}), (ScanError{ScanError::Kind::ScanFailed, *raw->failure}));
}

}  // namespace
}  // namespace velto::core::recorder::scan::scan_test
