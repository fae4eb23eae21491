#include "core/recorder/scan.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/base/unicode.h"
#include "core/recorder_keys/item_name.h"

namespace velto::core::recorder::scan {
namespace {

using namespace std::chrono_literals;
constexpr auto kKeptFor = 20s;

class PlatformScanner final : public Scanner {
public:
    PlatformScanner(std::unique_ptr<platform::RecorderScanner> scanner,
                    std::function<platform::BluetoothReport()> report)
        : scanner_(std::move(scanner)), report_(std::move(report)) {}
    ~PlatformScanner() override { stop(); }

    std::optional<ScanError> start(std::function<void(const Sighting&)> on_sighting) override {
        if (auto error = check()) return error;
        if (!scanner_) return ScanError{ScanError::Kind::NoAdapter, {}};
        scanner_->start([on_sighting = std::move(on_sighting)](const platform::RecorderSighting& s) {
            const auto type = !s.type_known      ? AddressType::Unknown
                              : s.public_address ? AddressType::Public
                                                 : AddressType::Random;
            on_sighting(
                Sighting{s.name, s.address, s.has_rssi ? std::optional<std::int16_t>(s.rssi) : std::nullopt, type});
        });
        started_ = true;
        if (auto failure = scanner_->start_failure()) {
            stop();
            return ScanError{ScanError::Kind::ScanFailed, std::move(*failure)};
        }
        return std::nullopt;
    }
    void stop() override {
        if (started_ && scanner_) scanner_->stop();
        started_ = false;
    }
    std::optional<ScanError> check() override { return report_ ? report_error(report_()) : std::nullopt; }
    std::optional<ScanError> stop_reason() override {
        if (!scanner_) return std::nullopt;
        auto reason = scanner_->stop_reason();
        if (!reason) return std::nullopt;
        return ScanError{ScanError::Kind::StoppedByItself, std::move(*reason)};
    }

private:
    std::unique_ptr<platform::RecorderScanner> scanner_;
    std::function<platform::BluetoothReport()> report_;
    bool started_ = false;
};

}  // namespace

std::string ScanError::text() const {
    switch (kind) {
        case Kind::BluetoothOff: return "Bluetooth is switched off on this computer";
        case Kind::NoPermission: return "Windows does not allow velto to use Bluetooth (Settings, Privacy, Bluetooth)";
        case Kind::NoAdapter: return "this computer has no Bluetooth adapter that can scan";
        case Kind::StoppedByItself: return fmt::format("the Bluetooth scan stopped by itself: {}", detail);
        case Kind::ScanFailed: return fmt::format("the Bluetooth scan failed: {}", detail);
    }
    return detail;
}

std::optional<ScanError> report_error(const platform::BluetoothReport& r) {
    if (r.adapter != 2) return ScanError{ScanError::Kind::NoAdapter, {}};
    // As the link's readiness check: access not answered as allowed (unspecified included) is no
    // permission, and a radio that is not on is off.
    if (r.access != 0) return ScanError{ScanError::Kind::NoPermission, {}};
    if (r.radio != 0) return ScanError{ScanError::Kind::BluetoothOff, {}};
    return std::nullopt;
}

std::unique_ptr<Scanner> platform_scanner(std::unique_ptr<platform::RecorderScanner> scanner,
                                          std::function<platform::BluetoothReport()> report) {
    return std::make_unique<PlatformScanner>(std::move(scanner), std::move(report));
}

void merge_sighting(Table& table, const Sighting& s, std::chrono::steady_clock::time_point now) {
    const auto trimmed = base::trim_white(s.name);
    auto it = table.find(s.address);
    Entry entry = it != table.end() ? it->second : Entry{};
    if (!trimmed.empty()) {
        if (!recorder_keys::is_factory_name(s.name)) {
            if (it != table.end()) table.erase(it);
            return;
        }
        entry.name = std::string(trimmed);
    } else if (it == table.end()) {
        return;
    }
    if (s.signal) entry.signal = entry.signal ? std::max(*entry.signal, *s.signal) : *s.signal;
    if (s.type != AddressType::Unknown) entry.type = s.type;
    entry.last_seen = now;
    table[s.address] = std::move(entry);
}

std::vector<SeenRecorder> collect_seen(const Table& table, std::chrono::steady_clock::time_point now) {
    std::vector<SeenRecorder> rows;
    for (const auto& [address, e] : table) {
        const auto age = e.last_seen > now ? std::chrono::steady_clock::duration::zero() : now - e.last_seen;
        if (age > kKeptFor) continue;
        rows.push_back({fmt::format("{:012X}", address & 0xFFFF'FFFF'FFFFULL), e.name, e.signal, e.type});
    }
    std::sort(rows.begin(), rows.end(), [](const SeenRecorder& a, const SeenRecorder& b) {
        if (a.signal.has_value() != b.signal.has_value()) return a.signal.has_value();
        if (a.signal && *a.signal != *b.signal) return *a.signal > *b.signal;
        if (a.name != b.name) return a.name < b.name;
        return a.id < b.id;
    });
    return rows;
}

std::expected<std::vector<SeenRecorder>, ScanError> run(std::chrono::milliseconds scan_time, Scanner& scanner,
                                                        base::Clock& clock) {
    struct Shared {
        std::mutex mu;
        Table table;
    };
    auto shared = std::make_shared<Shared>();
    auto* c = &clock;
    if (auto error = scanner.start([shared, c](const Sighting& s) {
            std::lock_guard lk(shared->mu);
            merge_sighting(shared->table, s, c->steady_now());
        }))
        return std::unexpected(*error);
    clock.sleep_for(scan_time);
    scanner.stop();
    if (auto reason = scanner.stop_reason()) {
        scanner.stop();
        return std::unexpected(*reason);
    }
    std::vector<SeenRecorder> rows;
    {
        std::lock_guard lk(shared->mu);
        rows = collect_seen(shared->table, clock.steady_now());
    }
    if (rows.empty())
        if (auto error = scanner.check()) {
            scanner.stop();
            return std::unexpected(*error);
        }
    scanner.stop();
    return rows;
}

}  // namespace velto::core::recorder::scan
