#pragma once
// The rules of the Windows Bluetooth LE link that need no Windows call: reading a recorder ID as
// an address, the error rule of a failing call, the texts of GATT and ATT results, the stale-pairing
// test with its table of link-ups lost in a row, and the pairing attempts (their order, how each
// one ended, the texts that report them). The Windows forms (platform/windows/ble_*.cpp) and the
// simulated PC use them; they are tested here. Nothing logs: the texts a caller logs are returned.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/recorder_link.h"

namespace velto::platform::bluetooth_rules {

// The report's numbers of the system's answers: the radio's state (0 unknown, 1 on, 2 off,
// 3 disabled) gives 0 on, 1 off, 2 anything else; the radio access answer (0 unspecified,
// 1 allowed, 2 denied by the user, 3 denied by the system) gives 0 allowed, 1 and 2 denied, 3
// anything else.
int report_radio(std::int32_t radio_state);
int report_access(std::int32_t access_status);

// Twelve hex digits in either case, white space around allowed; anything else is none.
std::optional<std::uint64_t> address_from_id(std::string_view text);
// The 12 upper-case hex digits of an address's low 48 bits.
std::string id_of_address(std::uint64_t address);

inline constexpr std::uint32_t kAccessDenied = 0x80070005;
// What a person can do about a Windows Bluetooth call that failed for no reason velto names, in
// English; the application gives it in the interface language (`set_call_failed_advice`).
inline constexpr std::string_view kCallFailedAdvice =
    "Windows reported a Bluetooth error. Quit velto and open it again; if it happens again, turn Bluetooth off and "
    "on in Windows Settings.";
// The advice in the person's language from here on, for every thread (an empty text: the English
// one); and the advice as it stands.
void set_call_failed_advice(std::string advice);
std::string call_failed_advice();
// A failing Windows call: access denied is NoPermission, anything else Other with
// "bluetooth call failed (0x........). " followed by the advice.
LinkError error_of_hresult(std::uint32_t hresult);
// "0x" and eight lower-case hex digits.
std::string hresult_hex(std::uint32_t hresult);

// GattCommunicationStatus 0..3: "Success", "Unreachable", "ProtocolError", "AccessDenied"; else "Other".
std::string_view gatt_status_name(std::uint32_t status);
// The named ATT errors (0x05, 0x08, 0x0F), or none.
std::optional<std::string_view> att_error_name(std::uint8_t code);
// "status X", with ", ATT error 0x.." and its name when it has one.
std::string gatt_status_text(std::string_view status_name, std::optional<std::uint8_t> att_error);
// A GATT result described for a failure: none when it succeeded. `status` none: it could not be read
// (`hresult` says why); `protocol_error` is read only for ProtocolError.
std::optional<std::string> gatt_failure_text(std::string_view what, std::optional<std::uint32_t> status,
                                             std::uint32_t hresult, std::optional<std::uint8_t> protocol_error);

// Radio access: Unspecified 0 -> 3, Allowed 1 -> 0, DeniedByUser 2 -> 1, DeniedBySystem 3 -> 2, else 3.
std::uint8_t access_of_radio_status(std::int32_t status);

// The link-ups on a paired recorder that came up and were lost, in a row, per address (process-wide).
struct GattFailure {
    bool lost = false;
    std::optional<std::uint8_t> att_error;
    std::string status;  // a status name; not read for lost failures
};
struct StaleCheck {
    std::optional<LinkError> stale;  // StalePairing when the pairing is no longer accepted
    std::string log_line;            // for the caller's log
};
// The stale-pairing test: `connected` is whether the recorder was seen connected (or Windows says
// so now). Updates the table and decides.
StaleCheck check_stale_pairing(std::uint64_t address, bool connected, const GattFailure& failure,
                               std::string_view text);
// A failure while bringing a link up on a recorder Windows shows paired: Timeout or Dropped run the
// stale test as a lost link-up; any other error clears the address. The error to give, and the line.
StaleCheck paired_link_failed(std::uint64_t address, bool connected, const LinkError& error);
// The set-up reached its last step: the address starts over.
void clear_lost(std::uint64_t address);
std::uint8_t lost_in_a_row(std::uint64_t address);
inline constexpr std::string_view kStaleNote = "Windows holds a pairing the velto no longer accepts";

// Pairing kinds (DevicePairingKinds): one bit of 1, 2, 4, 8, 16 by name, anything else "another kind".
std::string_view pairing_kind_name(std::uint32_t kind);
inline constexpr std::uint32_t kConfirmOnly = 1;
// DevicePairingResultStatus 0..19 by name, above "Other".
std::string_view pairing_status_name(std::uint32_t status);

struct PairingAttempt {
    std::string result;
    std::chrono::nanoseconds took{0};
    std::string_view way;         // "custom" or "basic"
    std::string_view protection;  // "Encryption" or "Default"
    std::optional<std::string_view> asked_kind;
    std::optional<std::uint32_t> status;
    std::optional<std::string_view> refused_kind;
};
// Paired (0) or AlreadyPaired (3).
bool succeeded(const PairingAttempt& attempt);

// How the wait for a pairing operation ended: a status (none: it could not be read, with `hresult`),
// or an error of the wait.
struct PairResult {
    std::string result;
    std::optional<std::uint32_t> status;
};
PairResult pair_outcome_of_status(std::optional<std::uint32_t> status, std::uint32_t hresult);
PairResult pair_outcome_of_error(const LinkError& error, int limit_seconds);

// The next attempt after those made: custom first; a basic Encryption attempt unless the custom one
// succeeded or Windows asked it for a kind; a basic Default one when that did not succeed; never more
// than three. None: stop.
struct NextAttempt {
    std::string_view way;
    std::string_view protection;
    std::uint32_t protection_value = 0;
    std::chrono::seconds limit{0};
};
std::optional<NextAttempt> next_attempt(const std::vector<PairingAttempt>& made);

std::string describe_attempt(const PairingAttempt& attempt);
std::string describe_attempts(const std::vector<PairingAttempt>& attempts);
std::string pairing_came_first(std::string_view summary, const std::vector<PairingAttempt>& attempts,
                               std::optional<std::string_view> refused_kind);

// Why Windows stopped the advertisement watcher by itself (its BluetoothError; none: no value read).
std::string_view stop_reason_text(std::optional<std::uint32_t> bluetooth_error);

// The address type each advertised address came with (0 public, 1 random), so that a connect opens
// the device with the right one. At most 256 addresses: a new one beyond that empties the table.
inline constexpr std::size_t kMaxAddressTypes = 256;
void note_address_type(std::uint64_t address, std::uint8_t type);
std::optional<std::uint8_t> address_type_of(std::uint64_t address);
std::size_t address_types_known();

// Whether a paired device's name is a recorder's: trimmed, its first five bytes upper-cased are "VELTO".
bool is_recorder_device_name(std::string_view name);

}  // namespace velto::platform::bluetooth_rules
