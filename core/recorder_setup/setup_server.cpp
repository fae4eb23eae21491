/*
 * Talks to the set-up service about one recorder: asks who has claimed it, takes or gives back a
 * reservation, and confirms the owner key's fingerprint. SetupClient builds and sends the
 * requests; pure readers turn a status and a body into typed outcomes, so they work without a
 * network. Ids and fingerprints are checked for form before a call sends anything, and answers are
 * read strictly, with a contradiction ending as an unusable or unknown reading and not as a guess.
 * ClientSetupCalls puts these free functions behind one object and strips from each claim answer
 * the offers its course must not use.
 */
#include "core/recorder_setup/setup_server.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>

#include "core/base/ascii.h"
#include "core/base/url.h"
#include "core/desktop_signs/desktop_signs.h"
#include "core/service/helpers.h"

namespace velto::core::recorder_setup {
namespace {

using Json = nlohmann::json;

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_upper_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }
bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// The false turns exceptions off: text that is no JSON gives a discarded value. A discarded value
// is no object, so member() answers null for it and readers need no separate check unless they
// want to tell the two apart.
Json parsed(std::string_view body) { return Json::parse(body, nullptr, false); }

// The member of an object, or a discarded value when the value is no object or lacks it.
const Json* member(const Json& value, const char* name) {
    // Null covers both a value that is no object and an absent name. A member that is present but
    // JSON null gives a non-null pointer, and several readers depend on that difference.
    if (!value.is_object()) return nullptr;
    const auto it = value.find(name);
    return it == value.end() ? nullptr : &*it;
}

bool is_whole_number(const Json& value) { return value.is_number_unsigned() || value.is_number_integer(); }
// A JSON whole number of 0 or more.
std::optional<std::uint64_t> non_negative(const Json* value) {
    // A fraction such as 5.0 is a floating-point number in JSON terms and is refused here, as are
    // strings and booleans.
    if (!value || !is_whole_number(*value)) return std::nullopt;
    // Unsigned values are taken first because one above the signed 64-bit range would not survive
    // the signed read below.
    if (value->is_number_unsigned()) return value->get<std::uint64_t>();
    const auto n = value->get<std::int64_t>();
    if (n < 0) return std::nullopt;
    return static_cast<std::uint64_t>(n);
}

// The `error` of an answer object when it is an error code.
std::optional<std::string> error_code(const Json& value) {
    const Json* e = member(value, "error");
    // The form check keeps free text from the service out of the outcome texts: only a short word
    // of a-z and "_" gets through.
    if (!e || !e->is_string() || !is_error_code(e->get_ref<const std::string&>())) return std::nullopt;
    return e->get<std::string>();
}

// Gives for example "HTTP 409 owner_key_mismatch", or just "HTTP 409" when the body holds no
// usable code. confirm_new compares this text word for word, so a change of the format must be
// made there too.
std::string status_text_of(std::uint16_t status, const Json& value) {
    if (const auto code = error_code(value)) return fmt::format("HTTP {} {}", status, *code);
    return fmt::format("HTTP {}", status);
}

// The reading of a claim-check answer: the state after the flags and, for Mine, the owner-key part.
struct ClaimCheck {
    ClaimState state = ClaimState::Error;
    std::optional<OwnerKeyPart> key;
    Json value;
};

// Joins three readers, each of which can only lower the result: claim_state finds the word,
// claim_takeover refuses flags that do not belong to it, and owner_key_part refuses a malformed
// key part of Mine. A status 200 with {"state":"new","takeover":false} therefore ends as
// UnknownWord, not New.
ClaimCheck read_claim(std::uint16_t status, std::string_view body) {
    ClaimCheck out;
    out.state = claim_state(status, body);
    // Returning early leaves the JSON value unset, so callers must look at the state before they
    // use value or key.
    if (out.state == ClaimState::Error || out.state == ClaimState::UnknownWord) return out;
    if (claim_takeover(status, body).state == ClaimTakeover::State::Invalid) {
        out.state = ClaimState::UnknownWord;
        return out;
    }
    out.value = parsed(body);
    if (out.state == ClaimState::Mine) {
        out.key = owner_key_part(out.value);
        // Mine with a key part that contradicts itself is not passed on as Mine, so from here on a
        // Mine reading has its key part set.
        if (!out.key) out.state = ClaimState::UnknownWord;
    }
    return out;
}

ReservationOutcome no_usable(std::string text) {
    ReservationOutcome out;
    out.kind = ReservationOutcome::Kind::NoUsableAnswer;
    out.text = std::move(text);
    return out;
}

ConfirmOutcome confirm_outcome(ConfirmOutcome::Kind kind, std::string text = {}, std::uint32_t seconds = 0) {
    return {kind, std::move(text), seconds};
}

// A confirm that got no answer may still have reached the service, so it is reported as Transient
// and not as Refused.
ConfirmOutcome transient(TransportFailure failure) {
    return confirm_outcome(ConfirmOutcome::Kind::Transient, std::string(failure_text(failure)));
}

// Printable ASCII and tab only; exchange() ignores a Date header that holds anything else.
bool is_visible_header_text(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return (c >= ' ' && c <= '~') || c == '\t'; });
}

// The host must already be lower-cased. The IPv6 form keeps its brackets because the URL library
// gives the host that way.
bool loopback_host(std::string_view host) { return host == "localhost" || host == "127.0.0.1" || host == "[::1]"; }

// The one path by which each confirm goes out. The id and fingerprint are passed beside the body
// because parse_confirm holds the answer against what was sent. The workspace header is added only
// on confirm_new's second try.
ConfirmOutcome send_confirm(const SetupClient& client, const Json& body, std::string_view recorder_id,
                            std::string_view fingerprint, const std::string* workspace = nullptr) {
    auto request = client.request_json("POST", kConfirmPath, &body);
    if (workspace) request.header(std::string(kWorkspaceHeader), *workspace);
    const auto reply = client.exchange(std::move(request));
    if (!reply) return transient(reply.error());
    return parse_confirm(reply->status, reply->body, recorder_id, fingerprint);
}

constexpr std::string_view kNotIdOrFingerprint = "not a recorder ID or key fingerprint: nothing sent";

}  // namespace

// ---- Forms ----

bool is_recorder_id(std::string_view text) {
    // Lower-case letters do not pass, so the caller has to upper-case an address before it uses it
    // as a recorder ID.
    return text.size() == 12 && std::all_of(text.begin(), text.end(), is_upper_hex);
}

bool is_key_fingerprint(std::string_view text) {
    // Lower case only, the reverse of the recorder ID: "00ff00ff00ff00ff" passes and the same text
    // in capitals does not.
    return text.size() == 16 && std::all_of(text.begin(), text.end(), is_lower_hex);
}

bool is_workspace_id(std::string_view text) {
    if (text.empty() || text.size() > 64) return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

// The 8-4-4-4-12 form with dashes at 8, 13, 18 and 23, hex digits in either case. give_back puts
// this text into the request path, so the check also keeps slashes and query signs out of it.
bool is_reservation_id(std::string_view text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != '-' : !is_hex_digit(text[i])) return false;
    }
    return true;
}

bool is_error_code(std::string_view text) {
    if (text.empty() || text.size() > 40) return false;
    return std::all_of(text.begin(), text.end(), [](char c) { return (c >= 'a' && c <= 'z') || c == '_'; });
}

// Sixteen random bytes become 32 hex digits, cut 8-4-4-4-12. Bytes 00 to 0f give
// "velto-win-00010203-0405-0607-0809-0a0b0c0d0e0f", 46 characters, which fits the 16 to 64 that an
// install id may have. When the random source fails there is no id at all, not one made of zeros.
std::optional<std::string> new_install_id(platform::RandomSource& random) {
    std::array<std::byte, 16> bytes{};
    if (!random.fill(bytes)) return std::nullopt;
    std::string hex;
    // The two-digit padding matters: without it a byte below 16 would give one digit and the
    // substr cuts would shift or run past the end.
    for (auto b : bytes) hex += fmt::format("{:02x}", static_cast<unsigned>(b));
    return fmt::format("velto-win-{}-{}-{}-{}-{}", hex.substr(0, 8), hex.substr(8, 4), hex.substr(12, 4),
                       hex.substr(16, 4), hex.substr(20));
}

// ---- Readers ----

std::string_view claim_state_name(ClaimState state) {
    // No default case, so a compiler can warn when a new state is left out; the return after the
    // switch serves a value outside the enum.
    switch (state) {
        case ClaimState::New: return "New";
        case ClaimState::Mine: return "Mine";
        case ClaimState::Taken: return "Taken";
        case ClaimState::Error: return "Error";
        case ClaimState::Timeout: return "Timeout";
        case ClaimState::Offline: return "Offline";
        case ClaimState::UnknownWord: return "UnknownWord";
    }
    return "Error";
}

// Error means there was no answer to read: a status other than 200, or a body that is no JSON.
// UnknownWord means a 200 whose JSON has no state word known here. Words are matched exactly, so
// "New" is unknown.
ClaimState claim_state(std::uint16_t status, std::string_view body) {
    if (status != 200) return ClaimState::Error;
    const Json value = parsed(body);
    if (value.is_discarded()) return ClaimState::Error;
    const Json* state = member(value, "state");
    if (!state || !state->is_string()) return ClaimState::UnknownWord;
    const auto& word = state->get_ref<const std::string&>();
    if (word == "new") return ClaimState::New;
    if (word == "mine") return ClaimState::Mine;
    if (word == "taken") return ClaimState::Taken;
    return ClaimState::UnknownWord;
}

// Reads the state together with the one flag it may carry, and the meaning of flag follows the
// state: for New it is removedRecently, for Taken it is takeover, for Mine it is false. A flag
// under the wrong state makes the whole answer invalid even when its value is false. An allowed
// flag that is absent reads as false.
ClaimTakeover claim_takeover(std::uint16_t status, std::string_view body) {
    using S = ClaimTakeover::State;
    const ClaimTakeover invalid{};
    if (status != 200) return invalid;
    const Json value = parsed(body);
    if (!value.is_object()) return invalid;
    const Json* takeover = member(value, "takeover");
    const Json* removed = member(value, "removedRecently");
    // JSON null is not a boolean, so "takeover": null is refused here and not treated as absent.
    if ((takeover && !takeover->is_boolean()) || (removed && !removed->is_boolean())) return invalid;
    const Json* state = member(value, "state");
    if (!state || !state->is_string()) return invalid;
    const auto& word = state->get_ref<const std::string&>();
    if (word == "new") {
        if (takeover) return invalid;
        return {S::New, removed && removed->get<bool>()};
    }
    if (word == "mine") {
        if (takeover || removed) return invalid;
        return {S::Mine, false};
    }
    if (word == "taken") {
        if (removed) return invalid;
        return {S::Taken, takeover && takeover->get<bool>()};
    }
    return invalid;
}

// Nullopt means malformed; a default part means the object says nothing of a key. Both fields are
// judged together: keyReplacedAt without ownerKeyFingerprint is malformed, even when it is null,
// while a null fingerprint is a valid answer of its own.
std::optional<OwnerKeyPart> owner_key_part(const Json& object) {
    OwnerKeyPart part;
    if (!object.is_object() || object.empty()) return part;
    const Json* replaced = member(object, "keyReplacedAt");
    bool replaced_given = false;
    if (replaced && !replaced->is_null()) {
        if (!replaced->is_string()) return std::nullopt;
        // Only the length is judged here; whether the text is a readable time is found out in
        // key_replaced_age.
        const auto size = replaced->get_ref<const std::string&>().size();
        if (size < 1 || size > 40) return std::nullopt;
        replaced_given = true;
    }
    const Json* fingerprint = member(object, "ownerKeyFingerprint");
    if (!fingerprint) {
        if (replaced) return std::nullopt;
        return part;
    }
    if (fingerprint->is_null()) {
        part.fingerprint = OwnerKeyPart::Fingerprint::Null;
        return part;
    }
    if (!fingerprint->is_string() || !is_key_fingerprint(fingerprint->get_ref<const std::string&>()))
        return std::nullopt;
    part.fingerprint = OwnerKeyPart::Fingerprint::Given;
    part.value = fingerprint->get<std::string>();
    part.replaced_at_given = replaced_given;
    return part;
}

// Seconds since the key was replaced, measured between two times of the service so that this PC's
// clock plays no part. A default result means no replacement is reported; Unreadable means one is
// reported but its age cannot be worked out.
KeyReplacedAge key_replaced_age(std::uint16_t status, std::string_view body, std::optional<std::int64_t> service_time) {
    using K = KeyReplacedAge::Kind;
    const auto reading = read_claim(status, body);
    if (reading.state != ClaimState::Mine) return {};
    const Json* replaced = member(reading.value, "keyReplacedAt");
    if (!replaced || replaced->is_null()) return {};
    // read_claim has already refused a keyReplacedAt that is neither null nor a string, so in
    // practice this catches an answer without a usable Date header.
    if (!replaced->is_string() || !service_time) return {K::Unreadable, 0};
    const auto ms = service::parse_timestamp_ms(replaced->get_ref<const std::string&>());
    if (!ms) return {K::Unreadable, 0};
    const auto at = static_cast<std::int64_t>(*ms / 1000);
    // A replacement at 1000 with the service's time at 1060 gives 60. At 990 it gives 0, since the
    // unsigned result would otherwise wrap to a huge age.
    return {K::Seconds, *service_time > at ? static_cast<std::uint64_t>(*service_time - at) : 0};
}

// Reads the one form "Thu, 01 Jan 1970 00:01:00 GMT" by rewriting it as "1970-01-01T00:01:00Z" for
// the shared timestamp parser, which gives 60. The day's name is checked for its shape only, not
// against the date.
std::optional<std::int64_t> parse_http_date(std::string_view header) {
    std::array<std::string_view, 6> parts;
    std::size_t count = 0;
    std::string_view rest = header;
    while (true) {
        const auto space = rest.find(' ');
        // Tested before the write, so a seventh part ends the reading and never lands outside the
        // array. Two spaces in a row make an empty part, which fails this test or the shape checks
        // below.
        if (count == parts.size()) return std::nullopt;
        parts[count++] = rest.substr(0, space);
        if (space == std::string_view::npos) break;
        rest.remove_prefix(space + 1);
    }
    if (count != 6) return std::nullopt;
    const auto digits = [](std::string_view s, std::size_t n) {
        return s.size() == n && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (parts[0].size() != 4 || parts[0][3] != ',') return std::nullopt;
    if (!digits(parts[1], 2) || !digits(parts[3], 4) || parts[4].size() != 8 || parts[5] != "GMT") return std::nullopt;
    static constexpr std::array<std::string_view, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const auto month = std::find(kMonths.begin(), kMonths.end(), parts[2]);
    if (month == kMonths.end()) return std::nullopt;
    const std::string stamp =
        fmt::format("{}-{:02}-{}T{}Z", parts[3], (month - kMonths.begin()) + 1, parts[1], parts[4]);
    const auto ms = service::parse_timestamp_ms(stamp);
    if (!ms) return std::nullopt;
    return static_cast<std::int64_t>(*ms / 1000);
}

// The serial is the one that was asked about, not one taken from the body. Offers are filled in
// only under their own state: take-over for Taken, erase and key age for Mine.
ClaimAnswer read_claim_answer(std::string_view serial, std::uint16_t status, std::string_view body,
                              std::optional<std::int64_t> service_time) {
    ClaimAnswer answer;
    answer.serial = std::string(serial);
    const auto reading = read_claim(status, body);
    answer.state = reading.state;
    if (answer.state == ClaimState::Taken) answer.takeover_offered = claim_takeover(status, body).flag;
    if (answer.state == ClaimState::Mine) {
        answer.key_replaced_age = key_replaced_age(status, body, service_time);
        // Erase is offered only when the service names a fingerprint; a null or absent one gives
        // no offer.
        answer.erase_offered = reading.key && reading.key->fingerprint == OwnerKeyPart::Fingerprint::Given;
    }
    return answer;
}

// Nullopt means the state is an answer the set-up can act on; a text is the reason why it is not.
std::optional<std::string> claim_reason_text(ClaimState state) {
    switch (state) {
        case ClaimState::New:
        case ClaimState::Mine:
        case ClaimState::Taken: return std::nullopt;
        case ClaimState::Error: return "no usable answer";
        case ClaimState::Timeout: return std::string(failure_text(TransportFailure::TimedOut));
        case ClaimState::Offline: return std::string(failure_text(TransportFailure::NoConnection));
        case ClaimState::UnknownWord: return "no clear answer";
    }
    return "no usable answer";
}

std::string status_text(std::uint16_t status, std::string_view body) { return status_text_of(status, parsed(body)); }

// Only 201 can reserve. A 201 that lacks a needed field is NoUsableAnswer, because the service may
// hold a reservation that cannot be named here. Any other status, 200 included, is Refused with
// the status as its text.
ReservationAnswer parse_reservation(std::uint16_t status, std::string_view body) {
    const Json value = parsed(body);
    if (status == 201) {
        if (value.is_discarded()) return no_usable("201 with no readable body");
        const Json* id = member(value, "reservationId");
        const auto ttl = non_negative(member(value, "ttlSeconds"));
        const Json* removed = member(value, "removedRecently");
        // A lifetime outside 1 to 900 seconds is refused, which also makes the narrowing to 32
        // bits below lossless.
        if (!id || !id->is_string() || !is_reservation_id(id->get_ref<const std::string&>()) || !ttl || *ttl < 1 ||
            *ttl > 900 || !removed || !removed->is_boolean())
            return no_usable("201 without a reservation id, a lifetime or the removed-recently flag");
        ReservationOutcome out;
        out.kind = ReservationOutcome::Kind::Reserved;
        out.reservation = {id->get<std::string>(), static_cast<std::uint32_t>(*ttl), removed->get<bool>()};
        return out;
    }
    ReservationOutcome out;
    out.kind = ReservationOutcome::Kind::Refused;
    out.text = status_text_of(status, value);
    return out;
}

// True only for a 200 that says "removed": true in so many words; any doubt counts as not given
// back.
bool parse_removed(std::uint16_t status, std::string_view body) {
    if (status != 200) return false;
    const Json value = parsed(body);
    const Json* removed = member(value, "removed");
    return removed && removed->is_boolean() && removed->get<bool>();
}

// Sorts the answer by what the caller can do next: done, a different key, wait a stated time, try
// again, or stop. The specific cases come first, since 503 would also match the general rule for
// 500 and above.
ConfirmAnswer parse_confirm(std::uint16_t status, std::string_view body, std::string_view sent_id,
                            std::string_view sent_fingerprint) {
    using K = ConfirmOutcome::Kind;
    const Json value = parsed(body);
    if (status == 200) {
        const Json* serial = member(value, "serial");
        // Compared exactly, unlike in the device list: a 200 about another recorder must not count
        // as a confirm of this one.
        if (!serial || !serial->is_string() || serial->get_ref<const std::string&>() != sent_id)
            return confirm_outcome(K::Refused, "200 without this velto's ID");
        const Json* fingerprint = member(value, "ownerKeyFingerprint");
        // An absent or null fingerprint counts as confirmed, because the service then states
        // nothing that differs. A different string, or a value that is no string, is a mismatch.
        if (!fingerprint || fingerprint->is_null() ||
            (fingerprint->is_string() && fingerprint->get_ref<const std::string&>() == sent_fingerprint))
            return confirm_outcome(K::Confirmed);
        return confirm_outcome(K::KeyMismatch);
    }
    if (status == 409 && error_code(value) == "owner_key_mismatch") return confirm_outcome(K::KeyMismatch);
    std::string text = status_text_of(status, value);
    // A 503 with "retryAfterSeconds": 5 gives RetryLater with 5. Without the field, or with a
    // negative or fractional one, it falls through to Transient. The wait is capped while still 64
    // bits wide, so a huge number cannot wrap to a short wait when narrowed.
    if (status == 429 || status == 503)
        if (const auto wait = non_negative(member(value, "retryAfterSeconds")))
            return confirm_outcome(K::RetryLater, std::move(text),
                                   static_cast<std::uint32_t>(std::min<std::uint64_t>(*wait, kRetryAfterCap)));
    if (status == 429 || status >= 500) return confirm_outcome(K::Transient, std::move(text));
    return confirm_outcome(K::Refused, std::move(text));
}

// Finds one recorder in the account's list. NotFound is given only when the list itself was
// readable; otherwise the answer is the unusable default, so a bad reply is never taken as proof
// that the recorder is missing.
DeviceLookup parse_device_list(std::uint16_t status, std::string_view body, std::string_view recorder_id) {
    using K = DeviceLookup::Kind;
    const DeviceLookup unusable{};
    if (status != 200) return unusable;
    const Json value = parsed(body);
    const Json* across = member(value, "across");
    const Json* devices = member(value, "devices");
    // "across" must be the boolean true, not 1 or "true": a list that does not say it spans the
    // workspaces cannot show that a recorder is absent.
    if (!across || *across != true || !devices || !devices->is_array()) return unusable;
    const Json* entry = nullptr;
    for (const auto& device : *devices) {
        const Json* serial = member(device, "serial");
        if (!serial || !serial->is_string() ||
            !base::equals_ignore_ascii_case(serial->get_ref<const std::string&>(), recorder_id))
            continue;
        // Two entries with the same serial, letter case ignored, leave no way to choose between
        // their workspaces, so the whole list is unusable.
        if (entry) return unusable;
        // Points into value, so the key part and the workspace are copied out before value goes
        // away at the return.
        entry = &device;
    }
    if (!entry) return {K::NotFound, {}, std::nullopt};
    const auto key = owner_key_part(*entry);
    if (!key) return unusable;
    const Json* workspace = member(*entry, "destinationWorkspaceId");
    if (!workspace || workspace->is_null()) return {K::Found, *key, std::nullopt};
    if (!workspace->is_string() || !is_workspace_id(workspace->get_ref<const std::string&>())) return unusable;
    return {K::Found, *key, workspace->get<std::string>()};
}

// ---- The client ----

std::string_view failure_text(TransportFailure failure) {
    return failure == TransportFailure::TimedOut ? "no answer in time" : "no connection";
}

// The way in for a real sign-in: https, or http to this PC itself so that the token does not cross
// a network in the clear. These scheme and token checks stand here; make only needs an address
// that can be parsed.
std::expected<SetupClient, std::string> SetupClient::live(std::string_view api_origin, std::string_view token,
                                                          base::Clock& clock) {
    const auto url = base::parse_absolute_url(api_origin);
    if (!url || !base::host_is_whole(*url)) return std::unexpected("not an http or https address");
    const std::string scheme = base::ascii_lower(url->scheme());
    const std::string host = base::ascii_lower(std::string(url->encoded_host()));
    if (!(scheme == "https" || (scheme == "http" && loopback_host(host))))
        return std::unexpected("not an http or https address");
    // Codes 33 to 126 leave out spaces, line breaks and control characters, which would break or
    // split the header the token goes into.
    if (token.empty() || token.size() > 8192 ||
        !std::all_of(token.begin(), token.end(), [](char c) { return c >= 33 && c <= 126; }))
        return std::unexpected("the sign-in is not a printable-ASCII token");
    return make(api_origin, net::BearerAuth{std::string(token)}, clock);
}

// Keeps the address of the clock, not a copy, so the clock must outlive the client.
std::expected<SetupClient, std::string> SetupClient::make(std::string_view origin, net::RequestAuth auth,
                                                          base::Clock& clock) {
    const auto url = base::parse_absolute_url(origin);
    if (!url) return std::unexpected("not an http or https address");
    auto http = net::builder(std::string(kSetupUserAgent)).connect_timeout(kSetupConnectTimeout).build();
    if (!http) return std::unexpected("the HTTP client could not be made: " + http.error().display());
    SetupClient client;
    boost::urls::url base = *url;
    std::string path(base.encoded_path());
    while (!path.empty() && path.back() == '/') path.pop_back();
    base.set_encoded_path(path);
    base.remove_query();
    base.remove_fragment();
    client.origin_ = std::string(base.buffer());
    client.auth_ = std::move(auth);
    client.http_ = std::move(*http);
    client.clock_ = &clock;
    return client;
}

net::Request SetupClient::request_json(std::string_view method, std::string_view path, const Json* body,
                                       std::string_view query) const {
    std::string url = origin_ + std::string(path);
    if (!query.empty()) url += "?" + std::string(query);
    net::Request request{std::string(method), std::move(url)};
    // A body brings its content type with it; a null body leaves both out, as for the device list.
    // dump() throws on text that is not valid UTF-8, so strings put into a body must be valid.
    if (body) request.set_header("Content-Type", "application/json").body(body->dump());
    return request;
}

// Each request passes through here and gets its sign-in, Accept header and time limit. Any status,
// 500 included, is an answer for the readers; only a failure to get a whole reply is an error.
SetupReply SetupClient::exchange(net::Request request) const {
    net::dev_auth_headers(request, auth_);
    request.set_header("Accept", "application/json").timeout(request_timeout_);
    const auto response = http_->send(request);
    if (!response)
        return std::unexpected(response.error().timed_out ? TransportFailure::TimedOut
                                                          : TransportFailure::NoConnection);
    // The status can arrive and the body still break off. That counts as no answer, so a half-read
    // body never reaches the JSON readers.
    if (response->body_error)
        return std::unexpected(response->body_error->timed_out ? TransportFailure::TimedOut
                                                               : TransportFailure::NoConnection);
    SetupAnswer answer{response->status, response->body, std::nullopt};
    // A missing or odd Date header does not spoil the answer; it leaves service_time empty, and
    // only the key's age then becomes unreadable.
    if (const auto date = response->headers.get("date"); date && is_visible_header_text(*date))
        answer.service_time = parse_http_date(*date);
    return answer;
}

// ---- The calls ----

ClaimAnswer claim_check(const SetupClient& client, std::string_view recorder_id, std::string_view install_id) {
    return claim_record(client, recorder_id, install_id).answer;
}

// The fingerprint comes out only for a Mine answer that passed all of read_claim's checks; a null
// or absent one gives nullopt.
std::optional<std::string> claim_owner_fingerprint(std::uint16_t status, std::string_view body) {
    const auto reading = read_claim(status, body);
    if (reading.state != ClaimState::Mine || !reading.key ||
        reading.key->fingerprint != OwnerKeyPart::Fingerprint::Given)
        return std::nullopt;
    return reading.key->value;
}

// One claim check read twice from the same reply, so the answer and the owner's fingerprint belong
// together. An ID of the wrong form is not sent and returns the default answer with only the
// serial filled in.
ClaimRecord claim_record(const SetupClient& client, std::string_view recorder_id, std::string_view install_id) {
    ClaimRecord record;
    record.answer.serial = std::string(recorder_id);
    if (!is_recorder_id(recorder_id)) return record;
    const Json body = {{"installId", install_id}, {"serial", recorder_id}};
    const auto reply = client.exchange(client.request_json("POST", kClaimCheckPath, &body));
    if (!reply) {
        record.answer.state = reply.error() == TransportFailure::TimedOut ? ClaimState::Timeout : ClaimState::Offline;
        return record;
    }
    record.answer = read_claim_answer(recorder_id, reply->status, reply->body, reply->service_time);
    record.owner_fingerprint = claim_owner_fingerprint(reply->status, reply->body);
    return record;
}

// Asks again only after a 503, and at most kReservationAttempts times in all. A transport failure
// ends it at once, since the service may already have made the reservation.
ReservationOutcome reserve(const SetupClient& client, std::string_view recorder_id, std::string_view install_id) {
    // Taken before the first request, waits included, so a lifetime counted from it ends no later
    // than the service's own.
    const auto first_try = client.clock().steady_now();
    if (!is_recorder_id(recorder_id)) return no_usable("not a recorder ID: nothing sent");
    const Json body = {{"installId", install_id}, {"serial", recorder_id}};
    for (int attempt = 1;; ++attempt) {
        const auto reply = client.exchange(client.request_json("POST", kReservationsPath, &body));
        if (!reply) return no_usable(std::string(failure_text(reply.error())));
        // The last attempt's 503 is not waited on; it goes to parse_reservation and comes back as
        // Refused with its status text.
        if (reply->status == 503 && attempt < kReservationAttempts) {
            client.clock().sleep_for(kReservationRetryWait);
            continue;
        }
        auto outcome = parse_reservation(reply->status, reply->body);
        if (outcome.kind == ReservationOutcome::Kind::Reserved) outcome.first_try = first_try;
        return outcome;
    }
}

// False covers a bad id, no answer and a refusal alike, so it does not prove that the reservation
// still stands.
bool give_back(const SetupClient& client, std::string_view reservation_id, std::string_view install_id) {
    if (!is_reservation_id(reservation_id)) return false;
    const Json body = {{"installId", install_id}};
    const auto reply =
        client.exchange(client.request_json("DELETE", fmt::format("{}/{}", kReservationsPath, reservation_id), &body));
    return reply && parse_removed(reply->status, reply->body);
}

// Confirms without a reservation, in up to three calls: confirm, look the recorder up in the
// account's list, then confirm again naming its workspace. erased_own adds a member to the body
// and otherwise changes nothing.
ConfirmOutcome confirm_new(const SetupClient& client, std::string_view recorder_id, std::string_view fingerprint,
                           bool erased_own) {
    if (!is_recorder_id(recorder_id) || !is_key_fingerprint(fingerprint))
        return confirm_outcome(ConfirmOutcome::Kind::Refused, std::string(kNotIdOrFingerprint));
    Json body = {{"ownerKeyFingerprint", fingerprint}, {"serial", recorder_id}};
    if (erased_own) body["erasedOwn"] = true;
    auto first = send_confirm(client, body, recorder_id, fingerprint);
    // Only this exact refusal is worth a second try, as the recorder may sit in another workspace
    // of the account; other outcomes go straight back.
    if (first.kind != ConfirmOutcome::Kind::Refused || first.text != "HTTP 404 device_not_found") return first;

    const auto reply = client.exchange(client.request_json("GET", kDevicesPath, nullptr, "across=1"));
    // A lookup that got no answer settles nothing, so the result is Transient and not the refusal
    // from the first try. A lookup that was answered but gives no workspace returns that first
    // refusal.
    if (!reply) return transient(reply.error());
    const auto lookup = parse_device_list(reply->status, reply->body, recorder_id);
    // The workspace goes into a header: nothing but a plain id is ever sent there.
    if (lookup.kind != DeviceLookup::Kind::Found || !lookup.workspace || !desktop_signs::is_plain_id(*lookup.workspace))
        return first;
    return send_confirm(client, body, recorder_id, fingerprint, &*lookup.workspace);
}

// Sends the take-over mark and makes one try, without confirm_new's search for the workspace.
ConfirmOutcome confirm_takeover(const SetupClient& client, std::string_view recorder_id, std::string_view fingerprint) {
    if (!is_recorder_id(recorder_id) || !is_key_fingerprint(fingerprint))
        return confirm_outcome(ConfirmOutcome::Kind::Refused, std::string(kNotIdOrFingerprint));
    const Json body = {{"ownerKeyFingerprint", fingerprint}, {"serial", recorder_id}, {"takeover", true}};
    return send_confirm(client, body, recorder_id, fingerprint);
}

ConfirmOutcome confirm_reserved(const SetupClient& client, std::string_view recorder_id,
                                std::string_view reservation_id, std::string_view install_id,
                                std::string_view fingerprint) {
    // All three forms are checked before the body is built; the install id is passed on as given.
    if (!is_recorder_id(recorder_id) || !is_reservation_id(reservation_id) || !is_key_fingerprint(fingerprint))
        return confirm_outcome(ConfirmOutcome::Kind::Refused,
                               "not a recorder ID, reservation id or key fingerprint: nothing sent");
    const Json body = {{"installId", install_id},
                       {"ownerKeyFingerprint", fingerprint},
                       {"reservationId", reservation_id},
                       {"serial", recorder_id}};
    return send_confirm(client, body, recorder_id, fingerprint);
}

// ---- The eight operations ----

ReservationOutcome ClientSetupCalls::reserve(std::string_view recorder_id, std::string_view install_id) {
    return recorder_setup::reserve(client_, recorder_id, install_id);
}

// The plain course may act on a take-over offer but not on an erase offer, so the key's age and
// the erase offer are cleared before the answer leaves.
ClaimAnswer ClientSetupCalls::claim_check(std::string_view recorder_id, std::string_view install_id) {
    auto answer = recorder_setup::claim_check(client_, recorder_id, install_id);
    answer.key_replaced_age = {};
    answer.erase_offered = false;
    return answer;
}

ConfirmOutcome ClientSetupCalls::confirm_reserved(std::string_view recorder_id, std::string_view reservation_id,
                                                  std::string_view install_id, std::string_view fingerprint) {
    return recorder_setup::confirm_reserved(client_, recorder_id, reservation_id, install_id, fingerprint);
}

ConfirmOutcome ClientSetupCalls::confirm(std::string_view recorder_id, std::string_view fingerprint) {
    return confirm_new(client_, recorder_id, fingerprint, false);
}

bool ClientSetupCalls::give_back(std::string_view reservation_id, std::string_view install_id) {
    return recorder_setup::give_back(client_, reservation_id, install_id);
}

ConfirmOutcome ClientSetupCalls::confirm_takeover(std::string_view recorder_id, std::string_view fingerprint) {
    return recorder_setup::confirm_takeover(client_, recorder_id, fingerprint);
}

// The reverse of claim_check: the erase offer and the key's age stay and the take-over offer is
// cleared, so an erase cannot turn into a take-over half way.
ClaimAnswer ClientSetupCalls::claim_check_for_erase(std::string_view recorder_id, std::string_view install_id) {
    auto answer = recorder_setup::claim_check(client_, recorder_id, install_id);
    answer.takeover_offered = false;
    return answer;
}

// Differs from confirm only in the erasedOwn mark, which has to be sent on the second try as well;
// confirm_new reuses the same body for that.
ConfirmOutcome ClientSetupCalls::confirm_erased(std::string_view recorder_id, std::string_view fingerprint) {
    return confirm_new(client_, recorder_id, fingerprint, true);
}

}  // namespace velto::core::recorder_setup
