#pragma once
// Connect for a recorder this PC already owns: check Bluetooth, pick the one stored owner key that
// fits the picked recorder, ask the set-up server whether the recorder is the person's, link,
// present the key once ("APP&SK&"), read the recorder's ID back ("APP&MAC"), set its clock and read
// its firmware. Only when every check passes does the session store a connection.
//
// The steps never make a key, never send a second key and never retry one: a recorder that refuses
// the key gets a refusal mark, so that this key is never sent to it again, and one that begins to
// erase itself ("SK&WAIT": it did not hold the key) needs a person. Every guard stays, because a
// Just Works pairing protects nothing against a listener: the paired check, the 15 s window before
// the key, the public address equal to the ID, the ID tail in the name and no look-alike tails.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/runtime.h"
#include "core/recorder/link.h"
#include "core/recorder/session.h"
#include "core/recorder_keys/key_store.h"
#include "core/recorder_keys/setup_marks.h"
#include "platform/bluetooth.h"

namespace velto::core::recorder {

struct PickedRecorder {
    std::string label;
    std::string name;  // as advertised
    std::string id;    // the Bluetooth address as 12 hex digits, as the scan gives it
    bool address_not_public = false;
};

struct ScannedRecorder {
    std::string id;
    std::string name;
};

// What the set-up server's claim check says about a recorder, as the connect steps read it.
struct ClaimAnswer {
    enum class Kind : std::uint8_t { Mine, New, Taken, Reason };
    Kind kind = Kind::Reason;
    std::string reason;  // Reason: why no usable answer came
    static ClaimAnswer mine() { return {Kind::Mine, {}}; }
    static ClaimAnswer new_one() { return {Kind::New, {}}; }
    static ClaimAnswer taken() { return {Kind::Taken, {}}; }
    static ClaimAnswer because(std::string reason) { return {Kind::Reason, std::move(reason)}; }
};

// Asks the set-up server's claim check for one recorder ID (blocks).
class ClaimChecker {
public:
    virtual ~ClaimChecker() = default;
    virtual ClaimAnswer check(std::string_view recorder_id) = 0;
};

struct ConnectContext {
    std::optional<std::string> person;  // set by RecorderSession::connect
    PickedRecorder picked;
    std::vector<ScannedRecorder> seen;
    StepReporter reporter;
    std::function<platform::BluetoothReport()> bluetooth;
    std::shared_ptr<LinkMaker> links;
    std::function<std::optional<std::string>()> signed_in_person;
    // The PC's local date and time as a 14-digit clock stamp.
    std::function<std::string()> clock_stamp;
    std::shared_ptr<ClaimChecker> claims;  // none: no server may be asked
    std::shared_ptr<recorder_keys::KeyStore> keys;
    recorder_keys::ConflictMarks* conflicts = nullptr;
    recorder_keys::RefusalMarks* refusals = nullptr;
    base::Clock* clock = &base::system_clock();
};

struct KeyChoice {
    std::string key_text;     // 32 lower-case hex digits
    std::string recorder_id;  // 12 upper-case hex digits
    std::string mark;         // the key's refusal mark
    ~KeyChoice();
};

namespace session {

// The two Bluetooth lines of a report (the radio's, then the access's): the text the person reads,
// the label of the line's button, the settings page the button opens ("bluetooth",
// "privacy-radios", or empty for none) and the line's state. The connect step, the set-up's
// preparation and the Your velto page's check all read Bluetooth through these lines.
enum class LineState : std::uint8_t { Ok, Problem, NotChecked };
struct BluetoothLine {
    std::string text;
    bool fault = false;  // the state is Problem
    LineState state = LineState::Ok;
    std::string_view button;
    std::string_view opens;
};
inline constexpr std::string_view kRadioButton = "Turn on Bluetooth";
inline constexpr std::string_view kAccessButton = "Allow in Windows Settings";
std::pair<BluetoothLine, BluetoothLine> bluetooth_lines(const platform::BluetoothReport& report);
// The texts of the lines with a problem, radio first, joined by one blank; empty when both are fine.
std::string not_ok_message(const std::pair<BluetoothLine, BluetoothLine>& lines);

std::expected<KeyChoice, std::string> choose_key(const PickedRecorder& picked, const std::optional<std::string>& person,
                                                 recorder_keys::KeyStore& store,
                                                 recorder_keys::ConflictMarks& conflicts,
                                                 recorder_keys::RefusalMarks& refusals);
bool pending_key_equals(recorder_keys::KeyStore& store, std::string_view person, std::string_view recorder_id,
                        std::string_view key_text);
// True means the key must not be sent: a malformed ID or mark, a refusal of this run, or a refusal
// item of the person or for everyone in the store (a failed read counts as one).
bool key_is_refused(const recorder_keys::RefusalMarks& refusals, const std::optional<std::string>& person,
                    std::string_view recorder_id, std::string_view mark);
// Files the refusal and logs it; false when it holds for this run only (or nobody is signed in).
bool mark_key_refused(recorder_keys::RefusalMarks& refusals, const std::optional<std::string>& person,
                      const KeyChoice& choice, const StepReporter& reporter);
std::string link_failure_text(const LinkError& error);

// The whole sequence; only RecorderSession::connect runs it.
std::pair<std::shared_ptr<RecorderConnection>, ConnectOutcome> connect_steps(ConnectContext& context);

}  // namespace session

}  // namespace velto::core::recorder
