#pragma once
// The set-up register of the web service: what it knows of a recorder (the claim-check), the
// set-up reservation and its give-back, the confirm of a new owner key (plain, after the recorder
// erased itself, for a take-over, against a reservation) with its one fall-back across the
// person's workspaces.
//
// Two halves. The forms and readers are pure: each maps a status and a body to a closed set of
// outcomes and never fails, logs or sends. The calls go through a `SetupClient` (the common HTTP
// client with the recorder services' user agent, an 8 s connect limit and a 20 s limit on the whole
// exchange) and block their caller: run them on the run time's blocking pool. Every input that
// would go into a path, a header or a body is checked first, and a check that fails sends nothing.
// Bodies are JSON objects whose keys go out in ascending byte order.
//
// Locks: none. A client holds no state a call changes; several calls may share it at once.
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/runtime.h"
#include "core/net/http.h"
#include "core/net/http_client.h"
#include "platform/random.h"

namespace velto::core::recorder_setup {

inline constexpr std::string_view kSetupUserAgent = "velto-windows/0.1.0 recorder-test";
inline constexpr std::chrono::seconds kSetupConnectTimeout{8};
// A service that accepts and never answers must not hold a set-up step for good.
inline constexpr std::chrono::seconds kSetupRequestTimeout{20};
inline constexpr std::chrono::seconds kReservationRetryWait{5};
inline constexpr int kReservationAttempts = 3;
inline constexpr std::uint32_t kRetryAfterCap = 3600;

inline constexpr std::string_view kClaimCheckPath = "/v1/devices/claim-check";
inline constexpr std::string_view kReservationsPath = "/v1/devices/setup-reservations";
inline constexpr std::string_view kConfirmPath = "/v1/devices/new/confirm";
inline constexpr std::string_view kDevicesPath = "/v1/me/devices";
inline constexpr std::string_view kWorkspaceHeader = "x-mirt-workspace-id";

// ---- Text forms (pure; nothing trimmed or case-folded) ----

// Exactly 12 characters 0-9 or A-F.
bool is_recorder_id(std::string_view text);
// Exactly 16 characters 0-9 or a-f.
bool is_key_fingerprint(std::string_view text);
// 1 to 64 ASCII letters, digits, "-" or "_".
bool is_workspace_id(std::string_view text);
// 36 characters, "-" at 8, 13, 18 and 23, a hex digit of either case everywhere else.
bool is_reservation_id(std::string_view text);
// 1 to 40 characters a-z or "_".
bool is_error_code(std::string_view text);
// "velto-win-" and 16 random bytes as 32 lower-case hex digits in the groups 8-4-4-4-12; none when
// the random source gives nothing.
std::optional<std::string> new_install_id(platform::RandomSource& random = platform::system_random());

// ---- Readers ----

// What a claim-check says, in this order (the names are the step log's words).
enum class ClaimState : std::uint8_t { New, Mine, Taken, Error, Timeout, Offline, UnknownWord };
std::string_view claim_state_name(ClaimState state);

// The state word alone: New, Mine, Taken for 200 and an object whose `state` is one of the three
// words; Error for another status or a body that is not JSON; UnknownWord otherwise.
ClaimState claim_state(std::uint16_t status, std::string_view body);

// The flags beside the state word.
struct ClaimTakeover {
    enum class State { New, Mine, Taken, Invalid } state = State::Invalid;
    // New: `removedRecently` was true. Taken: `takeover` was true.
    bool flag = false;
    bool operator==(const ClaimTakeover&) const = default;
};
ClaimTakeover claim_takeover(std::uint16_t status, std::string_view body);

// The owner-key part of an answer object (a claim-check answer, a device entry).
struct OwnerKeyPart {
    enum class Fingerprint { Absent, Null, Given } fingerprint = Fingerprint::Absent;
    std::string value;               // the fingerprint when given
    bool replaced_at_given = false;  // with a given fingerprint: `keyReplacedAt` was a text
    bool operator==(const OwnerKeyPart&) const = default;
};
// None when the part is malformed. A value that is not an object, or an empty one: fingerprint absent.
std::optional<OwnerKeyPart> owner_key_part(const nlohmann::json& object);

// The age of the last key replacement the service recorded, by the service's clock.
struct KeyReplacedAge {
    enum class Kind { None, Seconds, Unreadable } kind = Kind::None;
    std::uint64_t seconds = 0;
    bool operator==(const KeyReplacedAge&) const = default;
};
// For a Mine answer: service time minus `keyReplacedAt` in whole seconds (never below 0); None when
// `keyReplacedAt` is absent or null; Unreadable when it does not read or there is no service time.
// Every other answer: None.
KeyReplacedAge key_replaced_age(std::uint16_t status, std::string_view body, std::optional<std::int64_t> service_time);

// Seconds since 1970 of an IMF-fixdate ("Sun, 06 Nov 1994 08:49:37 GMT"); none for any other form.
std::optional<std::int64_t> parse_http_date(std::string_view header);

// What the set-up steps get of one claim-check.
struct ClaimAnswer {
    std::string serial;
    ClaimState state = ClaimState::Error;
    // Taken, and the service offers this account a take-over.
    bool takeover_offered = false;
    KeyReplacedAge key_replaced_age;
    // Mine, and the service records an owner-key fingerprint.
    bool erase_offered = false;
    bool operator==(const ClaimAnswer&) const = default;
};
// The whole reading of one answer (status, body, service time) for the recorder asked about.
ClaimAnswer read_claim_answer(std::string_view serial, std::uint16_t status, std::string_view body,
                              std::optional<std::int64_t> service_time);
// The reason a claim-check gave no verdict, for the connect steps' texts: none for New, Mine and
// Taken; "no usable answer", "no answer in time", "no connection" or "no clear answer" otherwise.
std::optional<std::string> claim_reason_text(ClaimState state);

// "HTTP <status>", then a space and the body's `error` when that is an error code.
std::string status_text(std::uint16_t status, std::string_view body);

struct SetupReservation {
    std::string reservation_id;
    std::uint32_t ttl_seconds = 0;
    bool removed_recently = false;
    bool operator==(const SetupReservation&) const = default;
};

struct ReservationOutcome {
    enum class Kind { Reserved, Refused, NoUsableAnswer } kind = Kind::NoUsableAnswer;
    SetupReservation reservation;  // Reserved
    // Reserved: the instant taken just before the first attempt; the lifetime counts from it.
    base::Clock::steady_time first_try{};
    std::string text;  // Refused, NoUsableAnswer
    bool operator==(const ReservationOutcome&) const = default;
};
// The reading of one reservation answer is the outcome without its first try (left at its default).
using ReservationAnswer = ReservationOutcome;
ReservationAnswer parse_reservation(std::uint16_t status, std::string_view body);

// True only for 200 and an object whose `removed` is true.
bool parse_removed(std::uint16_t status, std::string_view body);

struct ConfirmOutcome {
    enum class Kind { Confirmed, KeyMismatch, RetryLater, Transient, Refused } kind = Kind::Refused;
    std::string text;
    std::uint32_t retry_seconds = 0;  // RetryLater, at most 3600
    bool operator==(const ConfirmOutcome&) const = default;
};
// The reading of a confirm answer, passed on unchanged by every confirm call.
using ConfirmAnswer = ConfirmOutcome;
ConfirmAnswer parse_confirm(std::uint16_t status, std::string_view body, std::string_view sent_id,
                            std::string_view sent_fingerprint);

// The person's device list across workspaces, for one recorder.
struct DeviceLookup {
    enum class Kind { NotFound, Found, Unusable } kind = Kind::Unusable;
    OwnerKeyPart key;
    std::optional<std::string> workspace;
    bool operator==(const DeviceLookup&) const = default;
};
DeviceLookup parse_device_list(std::uint16_t status, std::string_view body, std::string_view recorder_id);

// ---- The client and its calls ----

// One exchange: an answer, or a transport failure.
struct SetupAnswer {
    std::uint16_t status = 0;
    std::string body;
    // The answer's `Date` header, read when every byte of it is visible ASCII or a tab.
    std::optional<std::int64_t> service_time;
};
enum class TransportFailure { TimedOut, NoConnection };
using SetupReply = std::expected<SetupAnswer, TransportFailure>;
// "no answer in time" or "no connection".
std::string_view failure_text(TransportFailure failure);

class SetupClient {
public:
    // The live service: an https origin (http only to localhost, 127.0.0.1 or [::1]) and a session
    // token of 1 to 8,192 visible ASCII characters. The refusal reads as a sentence.
    static std::expected<SetupClient, std::string> live(std::string_view api_origin, std::string_view token,
                                                        base::Clock& clock = base::system_clock());
    // Any origin the caller checked already (the test-server setting) with any authentication.
    static std::expected<SetupClient, std::string> make(std::string_view origin, net::RequestAuth auth,
                                                        base::Clock& clock = base::system_clock());

    // A request to the origin's path (its trailing "/" dropped) + path, with the query when given
    // and a JSON body (content type application/json) when given.
    net::Request request_json(std::string_view method, std::string_view path, const nlohmann::json* body = nullptr,
                              std::string_view query = {}) const;
    // Adds the authentication and `Accept`, sends and reads the whole answer.
    SetupReply exchange(net::Request request) const;

    base::Clock& clock() const { return *clock_; }
    const std::string& origin() const { return origin_; }
    // The limit of one whole exchange (tests shorten it).
    void set_request_timeout(std::chrono::milliseconds limit) { request_timeout_ = limit; }

private:
    SetupClient() = default;
    std::string origin_;  // without trailing "/"
    net::RequestAuth auth_;
    std::shared_ptr<const net::Client> http_;
    base::Clock* clock_ = nullptr;
    std::chrono::milliseconds request_timeout_ = kSetupRequestTimeout;
};

// The claim-check (POST /v1/devices/claim-check): a text that is no recorder ID gives Error without
// a request. Every field of the answer is filled. The connect steps' claim checker asks this.
ClaimAnswer claim_check(const SetupClient& client, std::string_view recorder_id, std::string_view install_id);
// One claim-check with the owner-key fingerprint the service records for a Mine answer (none for
// every other answer, and when it records none).
struct ClaimRecord {
    ClaimAnswer answer;
    std::optional<std::string> owner_fingerprint;
    bool operator==(const ClaimRecord&) const = default;
};
ClaimRecord claim_record(const SetupClient& client, std::string_view recorder_id, std::string_view install_id);
// The fingerprint part of one answer, as `claim_record` reads it.
std::optional<std::string> claim_owner_fingerprint(std::uint16_t status, std::string_view body);
// Up to three attempts: a 503 to the first or second waits 5 s on the client's clock and asks again.
ReservationOutcome reserve(const SetupClient& client, std::string_view recorder_id, std::string_view install_id);
// DELETE /v1/devices/setup-reservations/<id>: true when the service removed it.
bool give_back(const SetupClient& client, std::string_view reservation_id, std::string_view install_id);
// The confirm of a new key, with the one fall-back to the device's workspace on "HTTP 404
// device_not_found".
ConfirmOutcome confirm_new(const SetupClient& client, std::string_view recorder_id, std::string_view fingerprint,
                           bool erased_own);
ConfirmOutcome confirm_takeover(const SetupClient& client, std::string_view recorder_id, std::string_view fingerprint);
ConfirmOutcome confirm_reserved(const SetupClient& client, std::string_view recorder_id,
                                std::string_view reservation_id, std::string_view install_id,
                                std::string_view fingerprint);

// What the set-up steps reach the service through; each operation blocks its caller.
class SetupCalls {
public:
    virtual ~SetupCalls() = default;
    virtual ReservationOutcome reserve(std::string_view recorder_id, std::string_view install_id) = 0;
    virtual ClaimAnswer claim_check(std::string_view recorder_id, std::string_view install_id) = 0;
    virtual ConfirmOutcome confirm_reserved(std::string_view recorder_id, std::string_view reservation_id,
                                            std::string_view install_id, std::string_view fingerprint) = 0;
    virtual ConfirmOutcome confirm(std::string_view recorder_id, std::string_view fingerprint) = 0;
    virtual bool give_back(std::string_view reservation_id, std::string_view install_id) = 0;
    virtual ConfirmOutcome confirm_takeover(std::string_view recorder_id, std::string_view fingerprint) = 0;
    virtual ClaimAnswer claim_check_for_erase(std::string_view recorder_id, std::string_view install_id) = 0;
    virtual ConfirmOutcome confirm_erased(std::string_view recorder_id, std::string_view fingerprint) = 0;
};

// The eight operations as the calls above over one client.
class ClientSetupCalls : public SetupCalls {
public:
    explicit ClientSetupCalls(SetupClient client) : client_(std::move(client)) {}
    ReservationOutcome reserve(std::string_view recorder_id, std::string_view install_id) override;
    ClaimAnswer claim_check(std::string_view recorder_id, std::string_view install_id) override;
    ConfirmOutcome confirm_reserved(std::string_view recorder_id, std::string_view reservation_id,
                                    std::string_view install_id, std::string_view fingerprint) override;
    ConfirmOutcome confirm(std::string_view recorder_id, std::string_view fingerprint) override;
    bool give_back(std::string_view reservation_id, std::string_view install_id) override;
    ConfirmOutcome confirm_takeover(std::string_view recorder_id, std::string_view fingerprint) override;
    ClaimAnswer claim_check_for_erase(std::string_view recorder_id, std::string_view install_id) override;
    ConfirmOutcome confirm_erased(std::string_view recorder_id, std::string_view fingerprint) override;
    const SetupClient& client() const { return client_; }

private:
    SetupClient client_;
};

}  // namespace velto::core::recorder_setup
