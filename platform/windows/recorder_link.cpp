// The recorder link of velto.exe: in the dev shell it speaks to the simulated recorders (as the
// dev shell uses the simulated microphone); the plain program speaks Bluetooth LE through the
// system (platform/windows/ble*.cpp).
#include "platform/recorder_link.h"
#include "platform/audio_host.h"
#include "platform/bluetooth.h"
#include "platform/sim/recorder.h"
#include "platform/windows/ble.h"

namespace velto::platform {

std::shared_ptr<PortMaker> system_port_maker() {
    if (use_simulated_audio()) return sim::sim_port_maker(sim::SimRecorders::shared());
    return ble_win::port_maker(ble_win::system_runtime());
}

std::unique_ptr<RecorderScanner> system_recorder_scanner() {
    if (use_simulated_audio()) return sim::sim_scanner(sim::SimRecorders::shared());
    return ble_win::scanner(ble_win::system_runtime());
}

BluetoothReport bluetooth_report() {
    if (use_simulated_audio()) return sim::sim_bluetooth_report(*sim::SimRecorders::shared());
    return ble_win::report_of(ble_win::system_runtime());
}

std::vector<WindowsPairing> paired_recorders() {
    if (use_simulated_audio()) return sim::sim_paired_recorders(*sim::SimRecorders::shared());
    return ble_win::paired_veltos(ble_win::system_runtime());
}

}  // namespace velto::platform
