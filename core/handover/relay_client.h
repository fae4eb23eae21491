#pragma once
// The client of the key hand-over relay: the service endpoint that passes the envelope from the
// giving PC to the receiving PC and the receiving PC's reveal value back, one relay link per
// hand-over (POST /v1/key-handover/links, then .../<id>/set, .../<id>/reveal, DELETE .../<id>).
// Every answer is read into a closed set of outcomes; no call retries (the callers do) and nothing
// is logged here (the callers log). A link id is checked before it enters a path.
//
// Each call is one blocking request, for the run time's blocking pool: connecting is given up
// after 15 s, a call after 20 s, a wait after the seconds asked (at most 25) and 15 s more.
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "core/base/stop.h"
#include "core/net/http.h"
#include "core/net/http_client.h"

namespace velto::core::handover {

enum class RelayErrorKind { Disabled = 0, Gone = 1, Status = 2, Malformed = 3, Network = 4 };
struct RelayError {
    RelayErrorKind kind = RelayErrorKind::Network;
    std::uint16_t status = 0;  // Status
    bool operator==(const RelayError&) const = default;
};

struct RelayLink {
    std::string link_id;
    std::uint32_t ttl_seconds = 600;
};

// Stored, or nothing yet (a wait that ran out without news).
struct Stored {};
struct NothingYet {};

inline constexpr std::string_view kRelayUserAgent = "velto-windows/0.1.0 recorder-test";
inline constexpr std::chrono::seconds kRelayCallLimit{20};
inline constexpr std::chrono::seconds kRelayConnectLimit{15};
inline constexpr int kRelayMaxWaitSeconds = 25;
inline constexpr std::chrono::seconds kRelayWaitExtra{15};
inline constexpr std::size_t kMaxEnvelopeBytes = 8192;
// The longest answer of the relay read: its largest, an envelope's base64url in JSON, is under 12 KiB.
inline constexpr std::size_t kMaxRelayAnswerBytes = 64u << 10;

class RelayClient {
public:
    // None, with the refusal's text, unless the origin is https (http only on localhost,
    // 127.0.0.1 or [::1]) and the token or developer user is 1 to 8,192 visible ASCII characters.
    static std::expected<RelayClient, std::string> make(std::string_view api_origin, net::RequestAuth auth);
    // Over a client of the caller's (tests).
    RelayClient(std::string api_origin, net::RequestAuth auth, std::shared_ptr<const net::Client> client);

    std::expected<RelayLink, RelayError> create_link(core::base::StopToken stop = {}) const;
    std::expected<Stored, RelayError> set(std::string_view link_id, std::string_view envelope,
                                          core::base::StopToken stop = {}) const;
    // The envelope's bytes.
    std::expected<std::variant<std::string, NothingYet>, RelayError> wait_set(std::string_view link_id, int seconds,
                                                                              core::base::StopToken stop = {}) const;
    std::expected<Stored, RelayError> reveal(std::string_view link_id, std::string_view value,
                                             core::base::StopToken stop = {}) const;
    // The 32-byte reveal value.
    std::expected<std::variant<std::string, NothingYet>, RelayError> wait_reveal(std::string_view link_id, int seconds,
                                                                                 core::base::StopToken stop = {}) const;
    // Best effort: an invalid link id sends nothing; the answer is not looked at.
    void delete_link(std::string_view link_id) const;

    const std::string& origin() const { return origin_; }

private:
    std::expected<std::pair<std::uint16_t, std::string>, RelayError> send(net::Request request) const;
    net::Request request(std::string method, std::string_view suffix, std::string_view query = {}) const;

    std::string origin_;
    net::RequestAuth auth_;
    std::shared_ptr<const net::Client> client_;
};

namespace relay {

// The error of a status that is not the call's success (a 404 says whether the relay is switched off).
RelayError error_of(std::uint16_t status, std::string_view body);
// The answer to the creation of a link (201 and the link's object), read.
std::expected<RelayLink, RelayError> read_created_link(std::uint16_t status, std::string_view body);
// The answer to one long poll of a link's message: the decoded member of `min_size` to `max_size`
// bytes (200), nothing yet (204), or the error.
std::expected<std::variant<std::string, NothingYet>, RelayError> read_wait_answer(
    std::uint16_t status, std::string_view body, const char* member, std::size_t min_size, std::size_t max_size);

}  // namespace relay
}  // namespace velto::core::handover
