// Linux has no recorder of its own: its Bluetooth is the simulated one.
#include "platform/recorder_link.h"
#include "platform/bluetooth.h"
#include "platform/sim/recorder.h"

namespace velto::platform {

std::shared_ptr<PortMaker> system_port_maker() { return sim::sim_port_maker(sim::SimRecorders::shared()); }

std::unique_ptr<RecorderScanner> system_recorder_scanner() { return sim::sim_scanner(sim::SimRecorders::shared()); }

BluetoothReport bluetooth_report() { return sim::sim_bluetooth_report(*sim::SimRecorders::shared()); }

std::vector<WindowsPairing> paired_recorders() { return sim::sim_paired_recorders(*sim::SimRecorders::shared()); }

}  // namespace velto::platform
