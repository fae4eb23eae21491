#pragma once
// The move service's records: every body velto sends under /v1/velto-move (and the recorder status
// report), and the readers of every answer it reads there and from the device list. Bodies are
// compact JSON objects with their members in ascending byte order; readers map each status and body
// to a closed set of outcomes and never fail. Pure: nothing is sent, stored or logged here
// (move_client.h sends; this PC's client id and the body that carries it are proven_list.h's).
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/velto_move/proven_list.h"

namespace velto::core::velto_move {

inline constexpr std::size_t kPresenceEntriesSent = 16;
inline constexpr std::uint32_t kDefaultPollSeconds = 60;

// The computer name trimmed, without control characters, at most 64 characters; "Windows PC" when
// nothing is left.
std::string client_name(std::string_view computer_name);
// {"id", "kind": "windows", "name"} as a compact JSON text.
std::string client_record(std::string_view client_id, std::string_view computer_name);
// A version-4 UUID in lower case from 16 random bytes.
std::string new_client_id(std::span<const std::uint8_t, 16> bytes);

// The body of a move request: "handoverLinkId" only without a key here and with a link id given.
std::string request_body(std::string_view client_id, std::string_view computer_name, std::string_view device_id,
                         bool has_key, std::optional<std::string_view> handover_link_id);

struct PresenceEntry {
    std::string device_id;
    bool connected = false;
    bool has_key = false;
    std::optional<std::string> key_fingerprint;  // sent only in fingerprint form
};
PresenceEntry presence_entry(std::string_view device_id);
// The presence report of the first 16 entries; none for an empty list.
std::optional<std::string> presence_body(std::string_view client_id, std::string_view computer_name,
                                         std::span<const PresenceEntry> entries);
// {"answer": "released", "clientId"}.
std::string released_answer_body(std::string_view client_id);

// The answer's `error` when it is 1 to 40 characters a-z or "_"; "-" otherwise.
std::string answer_error_code(std::string_view body);

enum class DeviceKind { Iphone, Ipad, Android, AndroidTablet, Mac, Windows, Other };
// The exact texts "iphone" ... "windows"; anything else Other.
DeviceKind device_kind(std::string_view text);

enum class BusyReason { Recording, Transferring, Updating, Other };
BusyReason busy_reason_or_other(std::string_view text);

struct MoveDevice {
    std::string client_id;
    DeviceKind kind = DeviceKind::Other;
    std::string name;
    bool use_name = false;
    bool operator==(const MoveDevice&) const = default;
};

struct MoveRequestInfo {
    std::string request_id;
    std::string device_id;
    MoveDevice to;
    bool key_needed = false;
    std::optional<std::string> handover_link_id;
    bool operator==(const MoveRequestInfo&) const = default;
};

struct MoveRequestState {
    enum class Kind {
        Waiting,
        Released,
        Busy,
        HolderAsleep,
        Cancelled,
        NoHolder,
        AlreadyHere,
        KeyHandoverUnavailable,
        HandoverLinkGone,
        NotFound,
        Unclear,
    } kind = Kind::Unclear;
    std::string request_id;                      // Waiting
    BusyReason busy_reason = BusyReason::Other;  // Busy
    bool operator==(const MoveRequestState&) const = default;
};
// The answer of creating a move request and of waiting for it.
MoveRequestState parse_request_state(std::uint16_t status, std::string_view body);
// The holder named by a created request (201).
std::optional<MoveDevice> parse_created_request(std::uint16_t status, std::string_view body);
// The request in the inbox (200 with a usable "request").
std::optional<MoveRequestInfo> parse_request_answer(std::uint16_t status, std::string_view body);

enum class KeyPlace { Here, Elsewhere, Nowhere };
struct RecorderPresence {
    KeyPlace where = KeyPlace::Nowhere;
    std::string device_id;
    std::optional<MoveDevice> holder;
    std::optional<MoveRequestInfo> request;
    std::optional<bool> key_current;
    std::optional<std::string> owner_key_fingerprint;
    bool operator==(const RecorderPresence&) const = default;
};
struct PresenceAnswer {
    std::vector<RecorderPresence> veltos;
    std::uint32_t poll_seconds = kDefaultPollSeconds;
    bool operator==(const PresenceAnswer&) const = default;
};
struct PresenceReading {
    enum class Kind { Answer, NotFound, Unreadable } kind = Kind::Unreadable;
    PresenceAnswer answer;
    bool operator==(const PresenceReading&) const = default;
};
PresenceReading parse_presence_answer(std::uint16_t status, std::string_view body);

// Recorder ID (12 upper-case hex digits) to the service's device id, ordered by key.
using DeviceIdMap = std::map<std::string, std::string>;
// The device ids of the asked recorders; a recorder named with two ids is left out. None unless
// 200 with a "devices" array.
std::optional<DeviceIdMap> parse_devices_answer(std::uint16_t status, std::string_view body,
                                                std::span<const std::string> asked);
// The cache without the asked recorders, then with every newly read entry.
DeviceIdMap merge_device_map(const DeviceIdMap& cached, std::span<const std::string> asked, const DeviceIdMap& read);

// ---- The recorder's device record and status report ----

// The optional facts of a status report.
struct StatusFacts {
    std::optional<std::uint8_t> battery;
    std::optional<std::string> firmware;
    std::optional<std::uint32_t> storage_used_mb;
    std::optional<std::uint32_t> storage_total_mb;
    std::optional<std::uint32_t> unimported_count;
};
// {"battery" (at most 100), "connected", "firmware" (trimmed, when not empty), "storageTotalMb",
// "storageUsedMb", "unimportedCount"}: each fact only when known, "connected" always.
std::string status_report_body(bool connected, const StatusFacts& facts);

// What the device list says of one recorder: its server device id and the workspace to report into.
struct DeviceStatus {
    std::string device_id;
    std::optional<std::string> destination_workspace_id;
    bool operator==(const DeviceStatus&) const = default;
};
// The answer of GET /v1/me/devices?across=1 for one recorder: none unless it names exactly one
// usable device for it.
std::optional<DeviceStatus> parse_device_status(std::uint16_t status, std::string_view body, std::string_view serial);
// Trimmed, "-" and ":" dropped, upper-cased: a recorder ID, or none.
std::optional<std::string> normalise_serial(std::string_view text);

}  // namespace velto::core::velto_move
