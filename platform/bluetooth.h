#pragma once
// The PC's Bluetooth as the recorder steps see it: the nearby recorders a scan finds and a report
// of the adapter, its radio and the app's access to it. On Linux, and in the dev shell of
// velto.exe, both come from the simulated recorders (platform/sim/recorder.h).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velto::platform {

// One recorder heard advertising.
struct RecorderSighting {
    std::string name;  // as advertised: "VELTO_" and the last 10 hexadecimal digits of its ID
    std::int16_t rssi = 0;
    std::uint64_t address = 0;  // 48 bits
    bool public_address = true;
    bool has_rssi = true;    // false: the signal could not be read (rssi is then 0)
    bool type_known = true;  // false: the address type could not be read
};

// Sightings come on the scanner's own thread until stop (or the scanner's end); the callback must
// not wait.
class RecorderScanner {
public:
    virtual ~RecorderScanner() = default;
    virtual void start(std::function<void(const RecorderSighting&)> seen) = 0;
    virtual void stop() = 0;
    // Why the last start could not listen (the system's words); none while it listens.
    virtual std::optional<std::string> start_failure() { return std::nullopt; }
    // Why the system stopped listening by itself since the last start; none when it did not.
    virtual std::optional<std::string> stop_reason() { return std::nullopt; }
};

// What the PC's Bluetooth is ready for, in velto's own numbers (not the system's enumerations):
// adapter 0 none (or asking failed), 1 one without Bluetooth LE (or that could not be read), 2 one
// with Bluetooth LE; radio 0 on, 1 off, 2 any other state (disabled, unknown), none found or the
// list failed; access 0 allowed, 1 denied by the user, 2 denied by the system, 3 unspecified or not
// answered. The defaults are what a check that cannot finish counts as.
struct BluetoothReport {
    int adapter = 0;
    int radio = 2;
    int access = 3;
    bool operator==(const BluetoothReport&) const = default;
};

// One recorder the system holds paired: its ID (12 upper-case hexadecimal digits) and its name as
// the system gives it.
struct WindowsPairing {
    std::string recorder_id;
    std::string name;
    bool operator==(const WindowsPairing&) const = default;
};

std::unique_ptr<RecorderScanner> system_recorder_scanner();
BluetoothReport bluetooth_report();
// The paired recorders; blocks (at most 10 s on Windows), never fails: empty when none can be listed.
std::vector<WindowsPairing> paired_recorders();

}  // namespace velto::platform
