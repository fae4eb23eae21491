#pragma once
// The PC's Bluetooth as the recorder steps see it: the nearby recorders a scan finds and a report
// of the adapter, its radio and the app's access to it. On Linux, and in the dev shell of
// velto.exe, both come from the simulated recorders (platform/sim/recorder.h).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace velto::platform {

// One recorder heard advertising.
struct RecorderSighting {
    std::string name;  // as advertised: "VELTO_" and the last 10 hexadecimal digits of its ID
    std::int16_t rssi = 0;
    std::uint64_t address = 0;  // 48 bits
    bool public_address = true;
};

// Sightings come on the scanner's own thread until stop (or the scanner's end); the callback must
// not wait.
class RecorderScanner {
public:
    virtual ~RecorderScanner() = default;
    virtual void start(std::function<void(const RecorderSighting&)> seen) = 0;
    virtual void stop() = 0;
};

// The numbers as the system gives them: radio 0 unknown, 1 on, 2 off, 3 disabled; access 0
// unspecified, 1 allowed, 2 denied by the user, 3 denied by the system.
struct BluetoothReport {
    bool adapter = false;
    int radio = 0;
    int access = 0;
};

std::unique_ptr<RecorderScanner> system_recorder_scanner();
BluetoothReport bluetooth_report();

}  // namespace velto::platform
