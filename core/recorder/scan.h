#pragma once
// The recorder scan: listen to advertisements for a while, keep what was heard per Bluetooth
// address, and give the recorders seen (factory names only), strongest first. Sightings come on
// the scanner's own threads; the table's lock orders them and is never held across a wait.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/base/runtime.h"
#include "platform/bluetooth.h"

namespace velto::core::recorder::scan {

enum class AddressType : std::uint8_t { Public, Random, Unknown };

struct Sighting {
    std::string name;
    std::uint64_t address = 0;
    std::optional<std::int16_t> signal;
    AddressType type = AddressType::Unknown;
};

struct SeenRecorder {
    std::string id;
    std::string name;
    std::optional<std::int16_t> signal;
    AddressType type = AddressType::Unknown;
    bool operator==(const SeenRecorder&) const = default;
};

struct ScanError {
    enum class Kind : std::uint8_t { BluetoothOff, NoPermission, NoAdapter, StoppedByItself, ScanFailed };
    Kind kind = Kind::ScanFailed;
    std::string detail;
    std::string text() const;
    bool operator==(const ScanError&) const = default;
};

// What a scan needs of the platform's scanner.
class Scanner {
public:
    virtual ~Scanner() = default;
    virtual std::optional<ScanError> start(std::function<void(const Sighting&)> on_sighting) = 0;
    virtual void stop() = 0;
    virtual std::optional<ScanError> check() = 0;
    virtual std::optional<ScanError> stop_reason() = 0;
};

// The platform's scanner with its Bluetooth report as the check (also before it starts).
std::unique_ptr<Scanner> platform_scanner(std::unique_ptr<platform::RecorderScanner> scanner,
                                          std::function<platform::BluetoothReport()> report);
// The Bluetooth report's fault as a scan error; none when a scan can run.
std::optional<ScanError> report_error(const platform::BluetoothReport& report);

struct Entry {
    std::string name;
    std::chrono::steady_clock::time_point last_seen;
    std::optional<std::int16_t> signal;
    AddressType type = AddressType::Unknown;
};
using Table = std::map<std::uint64_t, Entry>;

void merge_sighting(Table& table, const Sighting& sighting, std::chrono::steady_clock::time_point now);
std::vector<SeenRecorder> collect_seen(const Table& table, std::chrono::steady_clock::time_point now);

std::expected<std::vector<SeenRecorder>, ScanError> run(std::chrono::milliseconds scan_time, Scanner& scanner,
                                                        base::Clock& clock = base::system_clock());

}  // namespace velto::core::recorder::scan
