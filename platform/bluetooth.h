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

// The numbers as the system gives them: radio 0 unknown, 1 on, 2 off, 3 disabled; access 0
// unspecified, 1 allowed, 2 denied by the user, 3 denied by the system.
struct BluetoothReport {
    bool adapter = false;
    int radio = 0;
    int access = 0;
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
