/*
 * Turns raw Bluetooth numbers (HRESULTs, GATT and ATT codes, pairing and radio states) into
 * velto's own numbers, error values and log texts, and decides what follows from them. Besides
 * these mappings it judges whether a stored pairing has gone stale, from the failure at hand and a
 * per-address count of lost links, and picks the next pairing attempt from those already made. The
 * lost counts, the address types and the advice text are process-wide, each behind its own mutex.
 * A link that got through has to be reported with clear_lost, or older losses still count against
 * that address.
 */
#include "platform/bluetooth_rules.h"

#include <array>
#include <cstdio>
#include <map>
#include <mutex>

namespace velto::platform::bluetooth_rules {

namespace {

// Compares against six fixed characters, so the answer depends neither on the locale nor on
// whether char is signed.
bool bt_is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The result is a view into the caller's text and lives no longer than that text; a text of blanks
// alone comes back empty.
std::string_view bt_trimmed(std::string_view text) {
    while (!text.empty() && bt_is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && bt_is_blank(text.back())) text.remove_suffix(1);
    return text;
}

// Returns 0 to 15 for a digit in either case and -1 for anything else, so callers must test the
// sign before shifting the value in.
int bt_hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Guards bt_lost_table. It is not recursive: code that holds it must not call clear_lost or
// lost_in_a_row, which lock it again.
std::mutex& bt_table_mu() {
    static std::mutex mu;
    return mu;
}
// Maps an address to its links lost in a row. An address without an entry counts as 0, and the
// reference may be used only while bt_table_mu is held.
std::map<std::uint64_t, std::uint8_t>& bt_lost_table() {
    static std::map<std::uint64_t, std::uint8_t> table;
    return table;
}

// The width of 4 includes the "0x" prefix, so 5 prints as "0x05".
std::string bt_byte_hex(std::uint8_t b) {
    char out[8];
    std::snprintf(out, sizeof out, "%#04x", b);
    return out;
}

}  // namespace

std::optional<std::uint64_t> address_from_id(std::string_view text) {
    text = bt_trimmed(text);
    // Exactly 12 digits make 48 bits, so the shifts below cannot overflow; separators such as
    // colons are refused.
    if (text.size() != 12) return std::nullopt;
    std::uint64_t address = 0;
    for (char c : text) {
        const int v = bt_hex_value(c);
        if (v < 0) return std::nullopt;
        // Each digit moves the earlier ones up by 4 bits: "0000000001A0" ends as 0x1A0, which is
        // 416.
        address = address << 4 | static_cast<std::uint64_t>(v);
    }
    return address;
}

std::string id_of_address(std::uint64_t address) {
    char out[16];
    // The mask keeps the low 48 bits, so the text is always 12 digits and fits the buffer with its
    // terminator. Leading zeros stay, which lets address_from_id read the result back.
    std::snprintf(out, sizeof out, "%012llX", static_cast<unsigned long long>(address & 0xFFFFFFFFFFFFull));
    return out;
}

std::string hresult_hex(std::uint32_t hresult) {
    char out[16];
    std::snprintf(out, sizeof out, "0x%08x", hresult);
    return out;
}

// Translates to the numbers of BluetoothReport::radio; states other than 1 and 2, negative ones
// included, become 2.
int report_radio(std::int32_t radio_state) {
    switch (radio_state) {
        case 1: return 0;
        case 2: return 1;
        default: return 2;
    }
}

// Translates to the numbers of BluetoothReport::access; a status outside 1 to 3 counts as 3,
// unspecified.
int report_access(std::int32_t access_status) {
    switch (access_status) {
        case 1: return 0;
        case 2: return 1;
        case 3: return 2;
        default: return 3;
    }
}

namespace {

std::mutex& advice_mutex() {
    static std::mutex m;
    return m;
}
std::string& advice_text() {
    static std::string text;
    return text;
}

}  // namespace

void set_call_failed_advice(std::string advice) {
    std::lock_guard lk(advice_mutex());
    advice_text() = std::move(advice);
}

std::string call_failed_advice() {
    std::lock_guard lk(advice_mutex());
    // The returned string is built while the lock is still held, so a concurrent
    // set_call_failed_advice cannot change it halfway. Setting an empty advice brings
    // kCallFailedAdvice back.
    return advice_text().empty() ? std::string(kCallFailedAdvice) : advice_text();
}

LinkError error_of_hresult(std::uint32_t hresult) {
    // A refused access becomes an error kind of its own, without the code or the advice text.
    if (hresult == kAccessDenied) return LinkError::of(LinkErrorKind::NoPermission);
    // The code is for whoever reads the log; the person is told what can help, in their language.
    return LinkError::other("bluetooth call failed (" + hresult_hex(hresult) + "). " + call_failed_advice());
}

std::string_view gatt_status_name(std::uint32_t status) {
    static constexpr std::array<std::string_view, 4> kNames{"Success", "Unreachable", "ProtocolError", "AccessDenied"};
    // The status is the index into the table, so the order of the names must not change.
    return status < kNames.size() ? kNames[status] : "Other";
}

// Does more than naming: check_stale_pairing takes a named code as proof of a stale pairing.
// Adding a code here therefore changes that verdict too.
std::optional<std::string_view> att_error_name(std::uint8_t code) {
    switch (code) {
        case 0x05: return "insufficient authentication";
        case 0x08: return "insufficient authorization";
        case 0x0F: return "insufficient encryption";
        default: return std::nullopt;
    }
}

// Code 0x05 with status ProtocolError gives "status ProtocolError, ATT error 0x05 (insufficient
// authentication)"; a code without a name is printed as its number alone.
std::string gatt_status_text(std::string_view status_name, std::optional<std::uint8_t> att_error) {
    std::string text = "status " + std::string(status_name);
    if (!att_error) return text;
    text += ", ATT error " + bt_byte_hex(*att_error);
    if (auto name = att_error_name(*att_error)) text += " (" + std::string(*name) + ")";
    return text;
}

// Returns nothing when the status is 0, success. A missing status is a failure of its own, and
// only then does the HRESULT enter the text.
std::optional<std::string> gatt_failure_text(std::string_view what, std::optional<std::uint32_t> status,
                                             std::uint32_t hresult, std::optional<std::uint8_t> protocol_error) {
    const std::string w(what);
    if (!status) return w + " (the status could not be read, " + hresult_hex(hresult) + ")";
    if (*status == 0) return std::nullopt;
    if (*status == 2 && protocol_error)
        return w + " (status ProtocolError, protocol error " + bt_byte_hex(*protocol_error) + ")";
    return w + " (status " + std::string(gatt_status_name(*status)) + ")";
}

std::uint8_t access_of_radio_status(std::int32_t status) {
    switch (status) {
        case 1: return 0;
        case 2: return 1;
        case 3: return 2;
        default: return 3;
    }
}

// Updates the lost count and gives the verdict under one lock, so two failures on the same address
// cannot both read the same earlier count.
StaleCheck check_stale_pairing(std::uint64_t address, bool connected, const GattFailure& failure,
                               std::string_view text) {
    std::lock_guard lk(bt_table_mu());
    auto& table = bt_lost_table();
    const auto it = table.find(address);
    const std::uint8_t prev = it == table.end() ? 0 : it->second;
    const bool unreachable = !failure.lost && failure.status == "Unreachable";
    // Only losses on a connected link add up; any other outcome ends the row. The count stops at
    // 255 because wrapping to 0 would look like a clean history.
    if (connected && (failure.lost || unreachable))
        table[address] = prev == 255 ? 255 : static_cast<std::uint8_t>(prev + 1);
    else
        table.erase(address);
    StaleCheck check;
    check.log_line = "velto link: a link-up on a paired velto did not get through: " + std::string(text) +
                     " (lost in a row before: " + std::to_string(prev) + ")";
    bool stale = false;
    // A single loss may be chance, so the verdict needs an earlier one: the first failure sees
    // prev 0 and is not stale, the second sees 1 and is. The refusals below are clear evidence and
    // count at once, whatever the history.
    if (failure.lost || unreachable)
        stale = connected && prev >= 1;
    else if (failure.status == "AccessDenied")
        stale = true;
    else if (failure.status == "ProtocolError" && failure.att_error && att_error_name(*failure.att_error))
        stale = true;
    if (stale)
        check.stale = LinkError::with_text(LinkErrorKind::StalePairing,
                                           std::string(text) + " (" + std::string(kStaleNote) +
                                               "). NOTHING SENT, link closed, stored key kept, no pairing removed");
    return check;
}

// Judges a failure by its kind: timeouts and drops go through the lost count, other kinds reset it
// and are passed on unchanged. The result's stale field is set on every path.
StaleCheck paired_link_failed(std::uint64_t address, bool connected, const LinkError& error) {
    if (error.kind == LinkErrorKind::Timeout || error.kind == LinkErrorKind::Dropped) {
        const std::string text =
            "already paired; the link came up and was lost before the notifications were on: " + link_error_text(error);
        auto check = check_stale_pairing(address, connected, GattFailure{true, std::nullopt, {}}, text);
        // Below the stale threshold the caller still gets an error, the original one.
        if (!check.stale) check.stale = error;
        return check;
    }
    clear_lost(address);
    return StaleCheck{error, "velto link: a link-up on a paired velto failed: " + link_error_text(error)};
}

void clear_lost(std::uint64_t address) {
    std::lock_guard lk(bt_table_mu());
    bt_lost_table().erase(address);
}

// Looks up with find, since indexing the map would insert an entry for every address asked about.
std::uint8_t lost_in_a_row(std::uint64_t address) {
    std::lock_guard lk(bt_table_mu());
    const auto it = bt_lost_table().find(address);
    return it == bt_lost_table().end() ? 0 : it->second;
}

// The kinds are single bits, so a combination such as 3 falls to "another kind".
std::string_view pairing_kind_name(std::uint32_t kind) {
    switch (kind) {
        case 1: return "ConfirmOnly";
        case 2: return "DisplayPin";
        case 4: return "ProvidePin";
        case 8: return "ConfirmPinMatch";
        case 16: return "ProvidePasswordCredential";
        default: return "another kind";
    }
}

// Positions 0 and 3 must stay Paired and AlreadyPaired: succeeded tests those numbers, and
// pairing_came_first compares the names.
std::string_view pairing_status_name(std::uint32_t status) {
    static constexpr std::array<std::string_view, 20> kNames{
        "Paired",
        "NotReadyToPair",
        "NotPaired",
        "AlreadyPaired",
        "ConnectionRejected",
        "TooManyConnections",
        "HardwareFailure",
        "AuthenticationTimeout",
        "AuthenticationNotAllowed",
        "AuthenticationFailure",
        "NoSupportedProfiles",
        "ProtectionLevelCouldNotBeMet",
        "AccessDenied",
        "InvalidCeremonyData",
        "PairingCanceled",
        "OperationAlreadyInProgress",
        "RequiredHandlerNotRegistered",
        "RejectedByHandler",
        "RemoteDeviceHasAssociation",
        "Failed",
    };
    return status < kNames.size() ? kNames[status] : "Other";
}

// Already being paired counts as success; a status that could not be read does not.
bool succeeded(const PairingAttempt& attempt) {
    return attempt.status && (*attempt.status == 0 || *attempt.status == 3);
}

// Hands the number on beside its name, because succeeded judges by the number and the texts use
// the name.
PairResult pair_outcome_of_status(std::optional<std::uint32_t> status, std::uint32_t hresult) {
    if (!status) return {"status could not be read (" + hresult_hex(hresult) + ")", std::nullopt};
    return {std::string(pairing_status_name(*status)), status};
}

PairResult pair_outcome_of_error(const LinkError& error, int limit_seconds) {
    if (error.kind == LinkErrorKind::Timeout)
        return {"no answer in " + std::to_string(limit_seconds) + " s", std::nullopt};
    return {"error: " + link_error_text(error), std::nullopt};
}

// Walks a fixed ladder by the number of attempts made: custom for 5 s, basic for 20 s, then basic
// with default protection for 10 s. It stops after a success or the third attempt.
std::optional<NextAttempt> next_attempt(const std::vector<PairingAttempt>& made) {
    using namespace std::chrono_literals;
    if (made.empty()) return NextAttempt{"custom", "Encryption", 2, 5s};
    const auto& last = made.back();
    if (succeeded(last) || made.size() >= 3) return std::nullopt;
    if (made.size() == 1) {
        // Once the first attempt was asked for or refused a kind, the recorder did respond, and no
        // further attempt follows. This is checked after the first attempt only.
        if (last.refused_kind || last.asked_kind) return std::nullopt;
        return NextAttempt{"basic", "Encryption", 2, 20s};
    }
    return NextAttempt{"basic", "Default", 0, 10s};
}

std::string describe_attempt(const PairingAttempt& a) {
    const std::string event = a.asked_kind ? "PairingRequested fired, kind " + std::string(*a.asked_kind)
                                           : std::string("PairingRequested did not fire");
    char seconds[32];
    // Rounds to one decimal, so 1240 ms prints as "1.2".
    std::snprintf(seconds, sizeof seconds, "%.1f", std::chrono::duration<double>(a.took).count());
    return std::string(a.way) + " pairing, protection " + std::string(a.protection) + ": " + event + ", result " +
           a.result + ", " + seconds + " s";
}

std::string describe_attempts(const std::vector<PairingAttempt>& attempts) {
    std::string text;
    for (const auto& a : attempts) {
        if (!text.empty()) text += "; ";
        text += describe_attempt(a);
    }
    return text;
}

std::string pairing_came_first(std::string_view summary, const std::vector<PairingAttempt>& attempts,
                               std::optional<std::string_view> refused_kind) {
    std::string text =
        "pairing came first, before any GATT link (" + std::string(summary) + "); " + describe_attempts(attempts);
    if (refused_kind)
        return text + "; the velto asked for " + std::string(*refused_kind) + ", and only Just Works is accepted";
    // With no attempts there is nothing to conclude from, hence the start at false. One attempt
    // that was asked for a kind, succeeded or took 1 s or longer is enough to drop the
    // explanation; 999 ms still counts as quick.
    bool quick_refusals = !attempts.empty();
    for (const auto& a : attempts)
        if (a.asked_kind || a.took >= std::chrono::seconds(1) || a.result == "Paired" || a.result == "AlreadyPaired")
            quick_refusals = false;
    if (quick_refusals)
        text +=
            "; every attempt ended within 1 s and Windows never asked to confirm: the velto most likely refused the "
            "pairing because it still holds another one (a phone's). V2.2.4 keeps one pairing and does not let a "
            "Just Works pairing replace it; only the velto's 5-second hold frees it";
    return text;
}

// The number is the index, so the repeated text at 6 and 9 has to stay in both places. A missing
// number reads like 0, and one past the end like a general error.
std::string_view stop_reason_text(std::optional<std::uint32_t> bluetooth_error) {
    static constexpr std::array<std::string_view, 10> kTexts{
        "Windows ended it without a reason",
        "the Bluetooth radio is not available (switched off or removed)",
        "the Bluetooth radio is in use by another program",
        "the Bluetooth device is not connected",
        "Windows reported a Bluetooth error",
        "Bluetooth is disabled by a policy on this computer",
        "this computer cannot scan with its Bluetooth",
        "Bluetooth was switched off in Windows",
        "Windows needs your consent for Bluetooth",
        "this computer cannot scan with its Bluetooth",
    };
    if (!bluetooth_error) return kTexts[0];
    return *bluetooth_error < kTexts.size() ? kTexts[*bluetooth_error] : "Windows reported a Bluetooth error";
}

namespace {
// Separate from bt_table_mu, so noting address types does not wait for a stale-pairing check.
std::mutex& bt_types_mu() {
    static std::mutex mu;
    return mu;
}
std::map<std::uint64_t, std::uint8_t>& bt_types() {
    static std::map<std::uint64_t, std::uint8_t> table;
    return table;
}
}  // namespace

void note_address_type(std::uint64_t address, std::uint8_t type) {
    std::lock_guard lk(bt_types_mu());
    auto& table = bt_types();
    // A new address arriving at a full table empties it first, which bounds the memory; updating a
    // known address leaves the others alone. Forgotten addresses have no type until they are noted
    // again.
    if (!table.contains(address) && table.size() >= kMaxAddressTypes) table.clear();
    table[address] = type;
}

// An empty result means the type is not known, which differs from a stored type of 0.
std::optional<std::uint8_t> address_type_of(std::uint64_t address) {
    std::lock_guard lk(bt_types_mu());
    const auto it = bt_types().find(address);
    if (it == bt_types().end()) return std::nullopt;
    return it->second;
}

std::size_t address_types_known() {
    std::lock_guard lk(bt_types_mu());
    return bt_types().size();
}

// Tests just the first five letters, ignoring ASCII case: "velto_12" passes, "Velt" does not. The
// length check keeps the loop inside the name.
bool is_recorder_device_name(std::string_view name) {
    name = bt_trimmed(name);
    if (name.size() < 5) return false;
    for (std::size_t i = 0; i < 5; ++i) {
        char c = name[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != "VELTO"[i]) return false;
    }
    return true;
}

}  // namespace velto::platform::bluetooth_rules
