/*
 * Builds the JSON bodies velto sends and turns a status with its body into typed outcomes, without
 * keeping state. Builders assemble a Json value, share client_json for the sender's identity and
 * end in compact. Readers check the status, parse without exceptions and reach members through
 * field, which makes a broken body look like one with missing members. Device and request objects
 * are read by the same two helpers wherever they occur. What differs is strictness: some members
 * fall back to a default, others discard the whole answer.
 */
#include "core/velto_move/move_records.h"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>

#include "core/base/ascii.h"
#include "core/base/unicode.h"
#include "core/desktop_signs/desktop_signs.h"

namespace velto::core::velto_move {
namespace {

using Json = nlohmann::json;

// With exceptions off, malformed text gives a discarded value. That value is not an object, so
// field finds nothing in it and callers need no separate check for a parse failure.
Json parsed_body(std::string_view body) { return Json::parse(body, nullptr, false); }

// The pointer leads into the given value, which must outlive it; readers therefore keep the parsed
// body in a local. A member that is present but null is returned as a JSON null, not as nullptr.
const Json* field(const Json& value, const char* name) {
    if (!value.is_object()) return nullptr;
    const auto it = value.find(name);
    return it == value.end() ? nullptr : &*it;
}

// A string of at least one character.
std::optional<std::string> non_empty_text(const Json* value) {
    // Nothing is trimmed here, so a text of one space counts as non-empty; text_field is the
    // variant that trims.
    if (!value || !value->is_string() || value->get_ref<const std::string&>().empty()) return std::nullopt;
    return value->get<std::string>();
}

// Exactly 16 lower-case hex digits: "0123456789abcdef" passes, the same digits with "ABCDEF" do
// not.
bool is_fingerprint_form(std::string_view text) {
    return text.size() == 16 && std::all_of(text.begin(), text.end(),
                                            [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Bytes that are not valid UTF-8 become U+FFFD; the default handler would throw on them. Json
// keeps object members sorted by key, so the order in which builders insert them does not affect
// the text.
std::string compact(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

Json client_json(std::string_view client_id, std::string_view computer_name) {
    return {{"id", client_id}, {"kind", "windows"}, {"name", client_name(computer_name)}};
}

// Only "clientId" is required. A missing or wrongly typed member leaves its default, so a device
// of an unknown kind is still read, as Other.
std::optional<MoveDevice> parse_device(const Json& value) {
    const auto id = non_empty_text(field(value, "clientId"));
    if (!id) return std::nullopt;
    MoveDevice device;
    device.client_id = *id;
    if (const Json* kind = field(value, "kind"); kind && kind->is_string())
        device.kind = device_kind(kind->get_ref<const std::string&>());
    if (const Json* name = field(value, "name"); name && name->is_string()) device.name = name->get<std::string>();
    if (const Json* use = field(value, "useName"); use && use->is_boolean()) device.use_name = use->get<bool>();
    return device;
}

std::optional<MoveRequestInfo> parse_request_info(const Json& value) {
    MoveRequestInfo info;
    const auto id = non_empty_text(field(value, "requestId"));
    const auto device = non_empty_text(field(value, "deviceId"));
    const Json* to = field(value, "to");
    const Json* needed = field(value, "keyNeeded");
    // A half-readable request counts as none: both ids, the asking device and a boolean
    // "keyNeeded" must be there. Only the link id may be missing or malformed without losing the
    // request.
    if (!id || !device || !to || !needed || !needed->is_boolean()) return std::nullopt;
    const auto asking = parse_device(*to);
    if (!asking) return std::nullopt;
    info.request_id = *id;
    info.device_id = *device;
    info.to = *asking;
    info.key_needed = needed->get<bool>();
    info.handover_link_id = non_empty_text(field(value, "handoverLinkId"));
    return info;
}

// The member as a trimmed, non-empty text.
std::optional<std::string> text_field(const Json& value, const char* name) {
    const Json* member = field(value, name);
    if (!member || !member->is_string()) return std::nullopt;
    const auto trimmed = base::trim_white(member->get_ref<const std::string&>());
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

// The next entry from `from` whose serial normalises to the recorder ID.
Json::const_iterator find_device(Json::const_iterator from, Json::const_iterator end, std::string_view wanted) {
    return std::find_if(from, end, [&](const Json& entry) {
        const Json* serial = field(entry, "serial");
        if (!serial || !serial->is_string()) return false;
        return normalise_serial(serial->get_ref<const std::string&>()) == wanted;
    });
}

}  // namespace

std::string client_name(std::string_view computer_name) {
    const std::string_view trimmed = base::trim_white(computer_name);
    std::string out;
    std::size_t kept = 0;
    // The limit counts decoded characters, not bytes, so a multi-byte character is never cut.
    // Dropped control characters do not count towards the 64.
    for (std::size_t i = 0; i < trimmed.size() && kept < 64;) {
        std::size_t next = i;
        const char32_t c = base::char_at(trimmed, i, &next);
        // Ends the loop if decoding did not advance, which would otherwise repeat the same
        // position forever.
        if (next <= i) break;
        // Drops the C0 controls, DEL and the C1 controls. The test is on the decoded character,
        // because bytes 0x80 to 0x9F also occur inside ordinary UTF-8 sequences.
        if (!(c <= 0x1F || (c >= 0x7F && c <= 0x9F))) {
            base::append_char(out, c);
            ++kept;
        }
        i = next;
    }
    return out.empty() ? std::string("Windows PC") : out;
}

std::string client_record(std::string_view client_id, std::string_view computer_name) {
    return compact(client_json(client_id, computer_name));
}

std::string new_client_id(std::span<const std::uint8_t, 16> bytes) {
    std::array<std::uint8_t, 16> b{};
    std::copy(bytes.begin(), bytes.end(), b.begin());
    // The high half of byte 6 holds the version, the top two bits of byte 8 the variant: 0xFF
    // becomes 0x4F in the first and 0xBF in the second. The other 122 bits stay as given, so
    // uniqueness rests on the caller's bytes.
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
    std::string hex;
    // Two digits per byte, zero-padded, give the 32 digits that the fixed offsets below split into
    // 8-4-4-4-12.
    for (auto byte : b) hex += fmt::format("{:02x}", byte);
    return fmt::format("{}-{}-{}-{}-{}", hex.substr(0, 8), hex.substr(8, 4), hex.substr(12, 4), hex.substr(16, 4),
                       hex.substr(20));
}

std::string request_body(std::string_view client_id, std::string_view computer_name, std::string_view device_id,
                         bool has_key, std::optional<std::string_view> handover_link_id) {
    Json body = {{"client", client_json(client_id, computer_name)}, {"deviceId", device_id}, {"hasKey", has_key}};
    // A key already here needs no hand-over, so a link id passed along with it is left out.
    if (!has_key && handover_link_id) body["handoverLinkId"] = *handover_link_id;
    return compact(body);
}

PresenceEntry presence_entry(std::string_view device_id) { return {std::string(device_id), false, false, {}}; }

std::optional<std::string> presence_body(std::string_view client_id, std::string_view computer_name,
                                         std::span<const PresenceEntry> entries) {
    if (entries.empty()) return std::nullopt;
    Json veltos = Json::array();
    // The minimum also keeps first() within its precondition, as a span shorter than the requested
    // count is undefined behaviour. Of 20 entries the first 16 go out, so the caller's order
    // decides which are reported.
    for (const auto& entry : entries.first(std::min(entries.size(), kPresenceEntriesSent))) {
        Json item = {{"connected", entry.connected}, {"deviceId", entry.device_id}, {"hasKey", entry.has_key}};
        // A fingerprint in any other form is left out, while its entry is still reported.
        if (entry.key_fingerprint && is_fingerprint_form(*entry.key_fingerprint))
            item["keyFingerprint"] = *entry.key_fingerprint;
        veltos.push_back(std::move(item));
    }
    return compact({{"client", client_json(client_id, computer_name)}, {"veltos", std::move(veltos)}});
}

std::string released_answer_body(std::string_view client_id) {
    return compact({{"answer", "released"}, {"clientId", client_id}});
}

std::string answer_error_code(std::string_view body) {
    const Json value = parsed_body(body);
    const Json* error = field(value, "error");
    if (!error || !error->is_string()) return "-";
    const auto& code = error->get_ref<const std::string&>();
    // The code comes from outside, so its length and alphabet are bounded before it is handed on:
    // "request_gone" passes, "Gone" and "error1" give "-".
    if (code.empty() || code.size() > 40 ||
        !std::all_of(code.begin(), code.end(), [](char c) { return (c >= 'a' && c <= 'z') || c == '_'; }))
        return "-";
    return code;
}

DeviceKind device_kind(std::string_view text) {
    if (text == "iphone") return DeviceKind::Iphone;
    if (text == "ipad") return DeviceKind::Ipad;
    if (text == "android") return DeviceKind::Android;
    if (text == "android_tablet") return DeviceKind::AndroidTablet;
    if (text == "mac") return DeviceKind::Mac;
    if (text == "windows") return DeviceKind::Windows;
    return DeviceKind::Other;
}

BusyReason busy_reason_or_other(std::string_view text) {
    if (text == "recording") return BusyReason::Recording;
    if (text == "transferring") return BusyReason::Transferring;
    if (text == "updating") return BusyReason::Updating;
    return BusyReason::Other;
}

// The result starts as Unclear, and only a recognised pair of status and word changes it. An
// unknown state, an unknown 409 code or another status such as 500 therefore stays Unclear.
MoveRequestState parse_request_state(std::uint16_t status, std::string_view body) {
    using K = MoveRequestState::Kind;
    const Json value = parsed_body(body);
    std::string error;
    if (const Json* e = field(value, "error"); e && e->is_string()) error = e->get<std::string>();
    MoveRequestState out;
    if (status == 200 || status == 201) {
        const Json* state = field(value, "state");
        const std::string word = state && state->is_string() ? state->get<std::string>() : std::string();
        if (word == "waiting") {
            // Waiting without an id would leave nothing to poll or cancel, so it stays Unclear.
            if (const auto id = non_empty_text(field(value, "requestId"))) {
                out.kind = K::Waiting;
                out.request_id = *id;
            }
        } else if (word == "released") {
            out.kind = K::Released;
        } else if (word == "busy") {
            out.kind = K::Busy;
            const Json* reason = field(value, "busyReason");
            // A busy answer stays Busy even when its reason is missing or unknown; only the reason
            // falls back to Other.
            out.busy_reason =
                reason && reason->is_string() ? busy_reason_or_other(reason->get<std::string>()) : BusyReason::Other;
        } else if (word == "holder_asleep") {
            out.kind = K::HolderAsleep;
        } else if (word == "cancelled") {
            out.kind = K::Cancelled;
        }
        return out;
    }
    if (status == 404) {
        // The error word splits the 404: a request that is gone counts as Cancelled, an unknown
        // device as Unclear. Any other 404, also one without a readable body, is NotFound.
        out.kind = error == "request_gone" ? K::Cancelled : error == "device_not_found" ? K::Unclear : K::NotFound;
        return out;
    }
    if (status == 409) {
        if (error == "no_holder") out.kind = K::NoHolder;
        if (error == "already_here") out.kind = K::AlreadyHere;
        if (error == "key_handover_unavailable") out.kind = K::KeyHandoverUnavailable;
        if (error == "handover_link_gone") out.kind = K::HandoverLinkGone;
    }
    return out;
}

// Reads the same 201 body as parse_request_state, but only for its holder; a missing or unusable
// holder gives none and does not affect the state read there.
std::optional<MoveDevice> parse_created_request(std::uint16_t status, std::string_view body) {
    if (status != 201) return std::nullopt;
    const Json value = parsed_body(body);
    const Json* holder = field(value, "holder");
    if (!holder) return std::nullopt;
    return parse_device(*holder);
}

std::optional<MoveRequestInfo> parse_request_answer(std::uint16_t status, std::string_view body) {
    if (status != 200) return std::nullopt;
    const Json value = parsed_body(body);
    const Json* request = field(value, "request");
    // A null "request" gives the same none as a missing or malformed one, so the caller cannot
    // tell an empty inbox from an unreadable answer.
    if (!request || request->is_null()) return std::nullopt;
    return parse_request_info(*request);
}

// All or nothing for the required members: one bad entry makes the whole answer Unreadable, and
// the entries read before it are dropped. An empty "veltos" array is a valid Answer.
PresenceReading parse_presence_answer(std::uint16_t status, std::string_view body) {
    using K = PresenceReading::Kind;
    if (status == 404) return {K::NotFound, {}};
    const PresenceReading unreadable{};
    if (status != 200) return unreadable;
    const Json value = parsed_body(body);
    const Json* veltos = field(value, "veltos");
    if (!veltos || !veltos->is_array()) return unreadable;
    PresenceReading out{K::Answer, {}};
    for (const auto& element : *veltos) {
        if (!element.is_object()) return unreadable;
        RecorderPresence presence;
        const Json* where = field(element, "where");
        if (!where || !where->is_string()) return unreadable;
        const auto& word = where->get_ref<const std::string&>();
        if (word == "here")
            presence.where = KeyPlace::Here;
        else if (word == "elsewhere")
            presence.where = KeyPlace::Elsewhere;
        else if (word == "nowhere")
            presence.where = KeyPlace::Nowhere;
        else
            return unreadable;
        const auto device = non_empty_text(field(element, "deviceId"));
        if (!device) return unreadable;
        presence.device_id = *device;
        if (const Json* holder = field(element, "holder"); holder && !holder->is_null())
            presence.holder = parse_device(*holder);
        // A malformed holder was read as none above. That is tolerated for Here and Nowhere, but
        // Elsewhere has to say which device holds the key.
        if (presence.where == KeyPlace::Elsewhere && !presence.holder) return unreadable;
        // A malformed request is dropped and the entry kept, unlike the members below.
        if (const Json* request = field(element, "request"); request && !request->is_null())
            presence.request = parse_request_info(*request);
        // Absent means unknown, but null is no boolean and makes the answer Unreadable. The
        // fingerprint below does accept null as absent.
        if (const Json* current = field(element, "keyCurrent")) {
            if (!current->is_boolean()) return unreadable;
            presence.key_current = current->get<bool>();
        }
        if (const Json* fp = field(element, "ownerKeyFingerprint"); fp && !fp->is_null()) {
            if (!fp->is_string() || !is_fingerprint_form(fp->get_ref<const std::string&>())) return unreadable;
            presence.owner_key_fingerprint = fp->get<std::string>();
        }
        out.answer.veltos.push_back(std::move(presence));
    }
    if (const Json* poll = field(value, "pollSeconds"); poll && poll->is_number_unsigned()) {
        const auto seconds = poll->get<std::uint64_t>();
        // The range is checked on 64 bits before narrowing: 4294967306 would otherwise wrap to 10.
        // Outside 10 to 3600, or for a value that is no integer, the default of 60 s stays.
        if (seconds >= 10 && seconds <= 3600) out.answer.poll_seconds = static_cast<std::uint32_t>(seconds);
    } else if (poll && poll->is_number_integer()) {
        const auto seconds = poll->get<std::int64_t>();
        if (seconds >= 10 && seconds <= 3600) out.answer.poll_seconds = static_cast<std::uint32_t>(seconds);
    }
    return out;
}

// Entries without a usable id or serial are skipped one by one, so a single bad entry does not
// cost the others. An asked recorder the list does not name is simply absent from the map.
std::optional<DeviceIdMap> parse_devices_answer(std::uint16_t status, std::string_view body,
                                                std::span<const std::string> asked) {
    if (status != 200) return std::nullopt;
    const Json value = parsed_body(body);
    const Json* devices = field(value, "devices");
    if (!devices || !devices->is_array()) return std::nullopt;
    DeviceIdMap found;
    std::set<std::string> ambiguous;
    for (const auto& element : *devices) {
        const auto id = non_empty_text(field(element, "id"));
        const auto serial = non_empty_text(field(element, "serial"));
        if (!id || !serial) continue;
        std::string key;
        // Keys lose "-" and ":" and are upper-cased, so "aa-bb" becomes "AABB". The asked ids are
        // compared without regard to case but keep their separators, so they must be given without
        // any.
        for (char c : *serial)
            if (c != '-' && c != ':') key += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        if (std::none_of(asked.begin(), asked.end(),
                         [&](const std::string& a) { return base::equals_ignore_ascii_case(a, key); }))
            continue;
        const auto [it, added] = found.emplace(key, *id);
        // The same id listed twice is harmless; only a second, different id makes the recorder
        // ambiguous.
        if (!added && it->second != *id) ambiguous.insert(key);
    }
    // Erased after the loop, not on the spot: with the ids A, B, A for one recorder, erasing at B
    // would let the last A back in.
    for (const auto& key : ambiguous) found.erase(key);
    return found;
}

DeviceIdMap merge_device_map(const DeviceIdMap& cached, std::span<const std::string> asked, const DeviceIdMap& read) {
    DeviceIdMap out = cached;
    // Removing every asked recorder first drops stale ids: one that was asked for but is missing
    // from the new reading vanishes from the result. Recorders not asked for keep their cached id.
    for (const auto& id : asked) {
        // Cache keys are upper-case and the map compares exactly, so a lower-case id would erase
        // nothing.
        std::string upper(id);
        for (auto& c : upper)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        out.erase(upper);
    }
    for (const auto& [key, value] : read) out[key] = value;
    return out;
}

std::string status_report_body(bool connected, const StatusFacts& facts) {
    Json body = {{"connected", connected}};
    // A reading above 100 is sent as 100. The tests here ask whether a fact is known, not whether
    // it is non-zero, so a battery or count of 0 is still sent.
    if (facts.battery) body["battery"] = std::min<unsigned>(*facts.battery, 100);
    if (facts.firmware) {
        const auto trimmed = base::trim_white(*facts.firmware);
        if (!trimmed.empty()) body["firmware"] = std::string(trimmed);
    }
    if (facts.storage_used_mb) body["storageUsedMb"] = *facts.storage_used_mb;
    if (facts.storage_total_mb) body["storageTotalMb"] = *facts.storage_total_mb;
    if (facts.unimported_count) body["unimportedCount"] = *facts.unimported_count;
    return compact(body);
}

// Each doubt ends in none, so a status is never reported to a guessed device: an unusable serial,
// a serial listed twice, a malformed id or a deactivated device.
std::optional<DeviceStatus> parse_device_status(std::uint16_t status, std::string_view body, std::string_view serial) {
    const auto wanted = normalise_serial(serial);
    if (status != 200 || !wanted) return std::nullopt;
    const Json value = parsed_body(body);
    const Json* devices = field(value, "devices");
    if (!devices || !devices->is_array()) return std::nullopt;
    const auto entry = find_device(devices->begin(), devices->end(), *wanted);
    // The second search starts behind the first hit. Any further entry with this serial gives
    // none, even if that entry is deactivated or carries the same id.
    if (entry == devices->end() || find_device(std::next(entry), devices->end(), *wanted) != devices->end())
        return std::nullopt;
    const Json* id = field(*entry, "id");
    if (!id || !id->is_string()) return std::nullopt;
    const std::string device_id(base::trim_white(id->get_ref<const std::string&>()));
    if (!desktop_signs::is_plain_id(device_id)) return std::nullopt;
    if (text_field(*entry, "adminState") == "deactivated") return std::nullopt;
    const Json* across = field(value, "across");
    // Without "across": true the entry's "usableNow" and destination are not consulted, and the
    // result names no workspace.
    if (!across || *across != true) return DeviceStatus{device_id, std::nullopt};
    // Only an explicit false rules the device out; a missing "usableNow" counts as usable.
    if (const Json* usable = field(*entry, "usableNow"); usable && *usable == false) return std::nullopt;
    const auto destination = text_field(*entry, "destinationWorkspaceId");
    // A destination that is missing or blank leaves the workspace open, while one that is no plain
    // id rejects the device instead of being ignored.
    if (destination && !desktop_signs::is_plain_id(*destination)) return std::nullopt;
    return DeviceStatus{device_id, destination};
}

std::optional<std::string> normalise_serial(std::string_view text) {
    std::string out;
    // "aa:bb:cc:dd:ee:ff" becomes "AABBCCDDEEFF". Only white space at the ends is removed; a space
    // inside stays and fails the check for 12 hex digits.
    for (char c : base::trim_white(text)) {
        if (c == '-' || c == ':') continue;
        out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    if (out.size() != 12 ||
        !std::all_of(out.begin(), out.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }))
        return std::nullopt;
    return out;
}

}  // namespace velto::core::velto_move
