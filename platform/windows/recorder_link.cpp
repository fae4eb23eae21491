// The dev shell of velto.exe links to the simulated recorders, as it uses the simulated
// microphone; the plain program has no Bluetooth link of its own yet and says so.
#include "platform/recorder_link.h"
#include "platform/audio_host.h"
#include "platform/bluetooth.h"
#include "platform/sim/recorder.h"

namespace velto::platform {
namespace {

class NoAdapterPort final : public RecorderPort {
public:
    void set_sinks(PortSinks) override {}
    std::optional<LinkError> connect(ConnectReport&) override { return LinkError::of(LinkErrorKind::NoAdapter); }
    std::optional<std::uint16_t> att_mtu() override { return std::nullopt; }
    WriteOutcome write(std::string_view) override { return WriteOutcome{WriteOutcome::Kind::Gone, {}}; }
    void end() override {}
    std::optional<LinkError> open_file_data() override { return LinkError::of(LinkErrorKind::NoAdapter); }
    void close_file_data() override {}
    Paired is_paired() override { return Paired::Unknown; }
    void close() override {}
};

class NoAdapterMaker final : public PortMaker {
public:
    std::unique_ptr<RecorderPort> make_port(std::string_view) override { return std::make_unique<NoAdapterPort>(); }
};

class NoScanner final : public RecorderScanner {
public:
    void start(std::function<void(const RecorderSighting&)>) override {}
    void stop() override {}
};

}  // namespace

std::shared_ptr<PortMaker> system_port_maker() {
    if (use_simulated_audio()) return sim::sim_port_maker(sim::SimRecorders::shared());
    return std::make_shared<NoAdapterMaker>();
}

std::unique_ptr<RecorderScanner> system_recorder_scanner() {
    if (use_simulated_audio()) return sim::sim_scanner(sim::SimRecorders::shared());
    return std::make_unique<NoScanner>();
}

BluetoothReport bluetooth_report() {
    if (use_simulated_audio()) return sim::sim_bluetooth_report(*sim::SimRecorders::shared());
    return BluetoothReport{};
}

}  // namespace velto::platform
