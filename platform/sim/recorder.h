#pragma once
// The simulated velto recorders beside the simulated PC, and the PC's simulated Bluetooth.
//
// Their state lives in one folder shared by every run on this machine (VELTO_SIM_RECORDERS), so
// that a second velto with its own data folder meets the same recorders:
//   <folder>/bluetooth.json             the PC side: radio ("on", "off", "missing"), access
//                                       ("allowed", "denied", "unspecified") and its pairings
//   <folder>/pcs/<pc>/bluetooth.json    the same for a PC with a data folder of its own: each
//                                       simulated PC keeps its own pairings, and a recorder's
//                                       bonds name the PCs it knows
//   <folder>/<ID>/recorder.json         one recorder: name, owner key (as the device keeps it,
//                                       never shown), bonds, clock, battery, take, faults
//   <folder>/<ID>/files/<dir>/<name>    its recordings
//   <folder>/<ID>/linked.lock           held while a PC is linked; a linked recorder does not
//                                       advertise
// Every change is written to a new file and moved over the old one; a state file that does not
// read is never written over (that recorder answers nothing until it is mended).
//
// A port made here speaks the recorder's protocol as a device would: one command per write, answers
// in notifications on its own thread, file bytes in packet-sized chunks, events while recording,
// and the faults set for it. One mutex guards the folder; sinks are called without it.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/recorder_link.h"

namespace velto::platform::sim {

struct RecorderFaults {
    std::string refuse_key;                   // "", "ERR" or "WAIT": how every key is refused
    std::vector<std::string> silent;          // command words that get no answer
    bool split = false;                       // each answer comes in two notifications
    bool merge = false;                       // the answers of a command come in one notification
    bool noise = false;                       // bytes before each "MCU&"
    bool small_mtu = false;                   // the link's ATT MTU is 23
    std::optional<std::uint64_t> drop_after;  // the link drops after this many file bytes
    bool stall = false;                       // a download's bytes never come
    bool burst = false;                       // the next answer follows 1,100 other messages
    std::optional<std::uint32_t> pace;        // a download's bytes come at most this many a second
    bool operator==(const RecorderFaults&) const = default;
};

struct SimFile {
    std::string dir;
    std::string name;
    std::uint64_t size = 0;
    std::uint32_t seconds = 0;
};

struct SimRecorderView {
    std::string id;          // 12 upper-case hexadecimal digits
    std::string name;        // as it was placed
    std::string advertised;  // as it advertises itself: "VELTO_", the placed word, the last 10 hex digits
    bool has_owner = false;
    bool other_owner = false;  // placed as another person's recorder, and still theirs
    bool nearby = true;
    bool linked = false;
    bool bonded = false;  // the recorder keeps this PC's bond
    int battery = 0;
    std::string clock;                // the stamp it was last set to; empty: never set
    std::optional<std::string> take;  // the take it is recording
    std::string firmware;
    std::vector<SimFile> files;
    RecorderFaults faults;
};

// What makes a recording's bytes for an owner key from a WAV file (empty: silence of the length):
// the recorder's sealed file. Installed by the application at start; without one a button take
// keeps the stand-in bytes it grows while recording and no recording can be added from a WAV.
struct MadeRecording {
    std::string bytes;
    std::uint32_t seconds = 0;
};
using RecordingMaker = std::function<std::expected<MadeRecording, std::string>(
    std::string_view owner_key, std::string_view wav, std::chrono::milliseconds length)>;
void set_recording_maker(RecordingMaker maker);

struct RecordingRefusal {
    bool no_owner = false;  // the recorder has no owner key to seal for
    std::string text;
};

struct SimBluetooth {
    std::string radio = "on";           // "on", "off", "missing"
    std::string access = "allowed";     // "allowed", "denied", "unspecified"
    std::vector<std::string> pairings;  // recorder IDs this PC has paired
};

// The faults and the Bluetooth state as JSON, one form for the folder's files and the shell's
// answers.
nlohmann::ordered_json faults_json(const RecorderFaults& f);
nlohmann::ordered_json bluetooth_json(const SimBluetooth& b);

struct SimSighting {
    std::string id;
    std::string name;  // as advertised (SimRecorderView::advertised)
    std::int16_t rssi = -60;
    std::uint64_t address = 0;
};

class SimRecorders : public std::enable_shared_from_this<SimRecorders> {
public:
    // `pc` names another PC than this machine's (its Bluetooth side under pcs/<pc>).
    explicit SimRecorders(std::filesystem::path folder, std::optional<std::string> pc = std::nullopt);
    ~SimRecorders();

    // The recorders of this process: VELTO_SIM_RECORDERS (never read by a release build), else
    // "sim-recorders" in the temporary folder; off Windows, a run with LOCALAPPDATA set is the PC that
    // folder names.
    static std::shared_ptr<SimRecorders> shared();

    const std::filesystem::path& folder() const { return folder_; }
    // This PC as the recorders' bonds name it, and the folder of its Bluetooth side.
    const std::string& pc() const { return pc_; }
    const std::filesystem::path& pc_folder() const { return pc_folder_; }
    std::vector<SimRecorderView> list();
    std::expected<SimRecorderView, std::string> find(const std::string& id);
    // A fresh recorder beside the PC: no owner (with `owned`: another person's owner key), no
    // files, not paired.
    std::expected<SimRecorderView, std::string> add(std::optional<std::string> name, bool owned = false);
    // A recorder carried away drops its link.
    std::expected<SimRecorderView, std::string> set_nearby(const std::string& id, bool nearby);
    // "short" starts or stops a take (AUTO&STA, AUTO&STO); "hold" lets a new owner's key in for 60 s.
    std::expected<SimRecorderView, std::string> press(const std::string& id, const std::string& press);
    std::expected<SimRecorderView, std::string> put_file(const std::string& id, const std::string& dir,
                                                         const std::string& name, std::uint32_t seconds,
                                                         std::string_view bytes);
    // A recording made from a WAV file for the recorder's owner; the folder defaults to "RECORD",
    // the name to "REC_" and the recorder's clock (14 digits) and ".opus".
    std::expected<SimRecorderView, RecordingRefusal> add_recording(const std::string& id,
                                                                   std::optional<std::string> dir,
                                                                   std::optional<std::string> name,
                                                                   std::string_view wav);
    // The WAV file the next button take is made from (once); without one a take is silence.
    std::expected<SimRecorderView, std::string> queue_take(const std::string& id, std::string_view wav);
    std::expected<SimRecorderView, std::string> set_faults(const std::string& id, RecorderFaults faults);
    // Another PC erased it: owner, recordings and bonds go, so this PC's pairing goes stale.
    std::expected<SimRecorderView, std::string> erase_elsewhere(const std::string& id);

    SimBluetooth bluetooth();
    // A radio switched off (or missing), or access denied, drops every live link.
    std::expected<SimBluetooth, std::string> set_bluetooth(std::optional<std::string> radio,
                                                           std::optional<std::string> access);
    // As removing the device in the system's settings.
    std::expected<SimBluetooth, std::string> remove_pairing(const std::string& id);

    // Nearby recorders that are not linked, as a scan sees them: none while the radio is not on or
    // access is denied.
    std::vector<SimSighting> sightings();

    std::unique_ptr<RecorderPort> make_port(std::string_view recorder_id);

    // Used by the ports.
    struct State;
    struct Link;
    std::mutex& mutex() { return mu_; }
    void attach(const std::string& id, std::weak_ptr<Link> link);

private:
    std::expected<SimBluetooth, std::string> write_bluetooth(std::optional<std::string> radio,
                                                             std::optional<std::string> access);
    // The live links of the recorders `which` names drop, each on its own thread.
    void drop_links(const std::function<bool(const std::string&)>& which);
    // Reads the recorder's state, edits it (an error text stops the change) and writes it back.
    std::expected<SimRecorderView, std::string> change(const std::string& id,
                                                       const std::function<std::optional<std::string>(State&)>& edit);
    std::filesystem::path folder_;
    std::string pc_;
    std::filesystem::path pc_folder_;
    std::mutex mu_;
    std::map<std::string, std::weak_ptr<Link>> links_;
};

// The PC a data folder names ("pc-" and 16 hex digits).
std::string sim_pc_of(std::string_view data_folder);

// The port maker over a set of simulated recorders.
std::shared_ptr<PortMaker> sim_port_maker(std::shared_ptr<SimRecorders> recorders);

}  // namespace velto::platform::sim

#include "platform/bluetooth.h"

namespace velto::platform::sim {

// A scanner that reports the nearby, unlinked recorders every 200 ms.
std::unique_ptr<RecorderScanner> sim_scanner(std::shared_ptr<SimRecorders> recorders);
BluetoothReport sim_bluetooth_report(SimRecorders& recorders);
// The recorders the simulated PC holds paired, in the order it paired them, with their names.
std::vector<WindowsPairing> sim_paired_recorders(SimRecorders& recorders);

}  // namespace velto::platform::sim
