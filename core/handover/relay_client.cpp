/*
 * Carries the relay calls over HTTP and reduces each answer to a value or a RelayError. make
 * checks the origin and the sign-in before a client exists. Each call then builds its message with
 * request, which sets address, headers and the usual time limit, and passes it to send, which
 * reports transport failures as Network. Status and body are read by free functions in the relay
 * namespace, which need no connection. Created link ids, received messages and the reveal value
 * sent are given to crash::remember_secret.
 */
#include "core/handover/relay_client.h"

#include <algorithm>
#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include "core/base/stop.h"
#include "core/base/strict_json.h"
#include "core/crash/known_secrets.h"
#include "core/desktop_signs/desktop_signs.h"
#include "core/handover/code.h"
#include "core/velto_move/move_helpers.h"

namespace velto::core::handover {

namespace {

constexpr std::size_t kMaxTokenChars = 8192;

bool is_visible_ascii_token(std::string_view token) {
    // The range 33 to 126 leaves out the space, control characters such as line breaks, and DEL.
    // Bytes above 127 fail too, whether char is signed (negative, below 33) or unsigned (above
    // 126).
    return !token.empty() && token.size() <= kMaxTokenChars &&
           std::all_of(token.begin(), token.end(), [](char c) { return c >= 33 && c <= 126; });
}

std::optional<nlohmann::ordered_json> relay_object(std::string_view body) {
    auto value = base::parse_strict(body);
    if (!value || !value->is_object()) return std::nullopt;
    return std::move(*value);
}

// The member decoded, when it is a text no longer than the base64url of `max_size` bytes (padded):
// only then is it remembered as a secret, so that an answer's size is checked before it costs more.
std::optional<std::string> encoded_member(std::string_view body, const char* name, std::size_t max_size) {
    auto object = relay_object(body);
    if (!object) return std::nullopt;
    auto it = object->find(name);
    if (it == object->end() || !it->is_string()) return std::nullopt;
    const auto& text = it->get_ref<const std::string&>();
    // Base64 turns each started group of 3 bytes into 4 characters: 32 bytes give 34 / 3 = 11
    // groups, so 44 characters, and 8192 bytes give 2731 groups, so 10924.
    if (text.size() > (max_size + 2) / 3 * 4) return std::nullopt;
    crash::remember_secret(text);
    return code::base64url_decode(text);
}

// A negative wait becomes 0 and 60 becomes 25. The query and the time limit both use the clamped
// number, so they agree.
int clamp_wait(int seconds) { return std::clamp(seconds, 0, kRelayMaxWaitSeconds); }

}  // namespace

namespace relay {

RelayError error_of(std::uint16_t status, std::string_view body) {
    // The body matters only for a 404. Other statuses keep their number, including a success code
    // the call did not expect, such as 200 where 201 is required.
    if (status == 404)
        return {velto_move::is_handover_disabled(body) ? RelayErrorKind::Disabled : RelayErrorKind::Gone, status};
    return {RelayErrorKind::Status, status};
}

}  // namespace relay

std::expected<RelayClient, std::string> RelayClient::make(std::string_view api_origin, net::RequestAuth auth) {
    auto parsed = boost::urls::parse_uri(api_origin);
    if (!parsed) return std::unexpected(std::string("the service address is no URL"));
    const std::string scheme(parsed->scheme());
    const std::string host(parsed->encoded_host_and_port().empty() ? "" : std::string(parsed->encoded_host()));
    // The host is compared whole and without its port: localhost:8080 passes, a longer name that
    // merely begins with localhost does not. An IPv6 host keeps its brackets here.
    const bool loopback = host == "localhost" || host == "127.0.0.1" || host == "[::1]";
    if (!(scheme == "https" || (scheme == "http" && loopback)))
        return std::unexpected(std::string("the service address is not https"));
    // This is a view into auth, so auth may be moved only after the check, as the return below
    // does.
    const std::string_view who = std::holds_alternative<net::BearerAuth>(auth)
                                     ? std::string_view(std::get<net::BearerAuth>(auth).token)
                                     : std::string_view(std::get<net::DeveloperAuth>(auth).user);
    if (!is_visible_ascii_token(who)) return std::unexpected(std::string("the sign-in cannot be sent"));
    // The connect limit and the body limit belong to the client and hold for all its calls; the
    // time limit of a whole call is set on each request.
    auto client = net::builder(std::string(kRelayUserAgent))
                      .connect_timeout(std::chrono::duration_cast<std::chrono::milliseconds>(kRelayConnectLimit))
                      .max_body_bytes(kMaxRelayAnswerBytes)
                      .build();
    if (!client) return std::unexpected(std::string("the HTTP client could not be made"));
    return RelayClient(std::string(api_origin), std::move(auth), std::move(*client));
}

RelayClient::RelayClient(std::string api_origin, net::RequestAuth auth, std::shared_ptr<const net::Client> client)
    : origin_(std::move(api_origin)), auth_(std::move(auth)), client_(std::move(client)) {}

net::Request RelayClient::request(std::string method, std::string_view suffix, std::string_view query) const {
    auto url = velto_move::links_url(origin_, suffix);
    if (url && !query.empty()) *url += "?" + std::string(query);
    net::Request r(std::move(method), url.value_or(""));
    // A failed address does not end the function: the request carries the error, and send answers
    // Network without sending anything.
    if (!url) r.fail(net::Error::make(net::Stage::Build, "the relay address could not be made"));
    r.header("Accept", "application/json");
    net::dev_auth_headers(r, auth_);
    // The usual limit; wait_set and wait_reveal replace it with a longer one.
    r.timeout(std::chrono::duration_cast<std::chrono::milliseconds>(kRelayCallLimit));
    return r;
}

std::expected<std::pair<std::uint16_t, std::string>, RelayError> RelayClient::send(net::Request request) const {
    if (request.build_error()) return std::unexpected(RelayError{RelayErrorKind::Network});
    auto response = client_->send(request);
    // An answer whose body broke off counts as a failure although its status arrived, so no
    // partial body is ever parsed.
    if (!response || response->body_error) return std::unexpected(RelayError{RelayErrorKind::Network});
    return std::pair{response->status, std::move(response->body)};
}

std::expected<RelayLink, RelayError> RelayClient::create_link(core::base::StopToken stop) const {
    auto r = request("POST", "");
    r.header("Content-Type", "application/json").body("{}").stop_when(stop);
    auto answer = send(std::move(r));
    if (!answer) return std::unexpected(answer.error());
    return relay::read_created_link(answer->first, answer->second);
}

std::expected<RelayLink, RelayError> relay::read_created_link(std::uint16_t status, std::string_view body) {
    if (status != 201) return std::unexpected(relay::error_of(status, body));
    auto object = relay_object(body);
    if (!object) return std::unexpected(RelayError{RelayErrorKind::Malformed});
    auto id = object->find("linkId");
    // The id is checked on arrival because later calls put it into their paths.
    if (id == object->end() || !id->is_string() || !desktop_signs::is_plain_id(id->get<std::string>()))
        return std::unexpected(RelayError{RelayErrorKind::Malformed});
    // 600 stands when ttlSeconds is missing or is no unsigned integer, for instance negative, a
    // fraction or a text.
    RelayLink link{id->get<std::string>(), 600};
    crash::remember_secret(link.link_id);
    auto ttl = object->find("ttlSeconds");
    if (ttl != object->end() && ttl->is_number_unsigned()) {
        const auto n = ttl->get<std::uint64_t>();
        // The result lies in 1 to 3600: 0 becomes 1 and 7200 becomes 3600. The minimum is taken in
        // 64 bits before the cast; otherwise 4294967297 would wrap to 1.
        link.ttl_seconds = n == 0 ? 1 : static_cast<std::uint32_t>(std::min<std::uint64_t>(n, 3600));
    }
    return link;
}

std::expected<Stored, RelayError> RelayClient::set(std::string_view link_id, std::string_view envelope,
                                                   core::base::StopToken stop) const {
    // Malformed here means that an argument was refused and nothing was sent.
    if (!desktop_signs::is_plain_id(link_id) || envelope.empty() || envelope.size() > kMaxEnvelopeBytes)
        return std::unexpected(RelayError{RelayErrorKind::Malformed});
    auto r = request("POST", "/" + std::string(link_id) + "/set");
    r.header("Content-Type", "application/json")
        .body("{\"set\":\"" + code::base64url_encode(envelope) + "\"}")
        .stop_when(stop);
    auto answer = send(std::move(r));
    if (!answer) return std::unexpected(answer.error());
    if (answer->first != 201) return std::unexpected(relay::error_of(answer->first, answer->second));
    return Stored{};
}

std::expected<Stored, RelayError> RelayClient::reveal(std::string_view link_id, std::string_view value,
                                                      core::base::StopToken stop) const {
    if (!desktop_signs::is_plain_id(link_id) || value.size() != 32)
        return std::unexpected(RelayError{RelayErrorKind::Malformed});
    auto r = request("POST", "/" + std::string(link_id) + "/reveal");
    std::string encoded = code::base64url_encode(value);
    // The text is remembered before it enters the body. The body then has its own copy, so this
    // one can be wiped before the call.
    crash::remember_secret(encoded);
    r.header("Content-Type", "application/json").body("{\"reveal\":\"" + encoded + "\"}").stop_when(stop);
    base::cleanse(encoded);
    auto answer = send(std::move(r));
    if (!answer) return std::unexpected(answer.error());
    if (answer->first != 201) return std::unexpected(relay::error_of(answer->first, answer->second));
    return Stored{};
}

std::expected<std::variant<std::string, NothingYet>, RelayError> relay::read_wait_answer(
    std::uint16_t status, std::string_view body, const char* member, std::size_t min_size, std::size_t max_size) {
    // 204 is an ordinary outcome of a long poll and must be handled before error_of, which would
    // turn it into a Status error.
    if (status == 204) return NothingYet{};
    if (status != 200) return std::unexpected(relay::error_of(status, body));
    auto value = encoded_member(body, member, max_size);
    // The length test on the encoded text is not exact: 33 bytes also encode to 44 characters and
    // pass a limit of 32. The decoded size decides, and a value of the wrong size is wiped before
    // the refusal.
    if (!value || value->size() < min_size || value->size() > max_size) {
        if (value) base::cleanse(*value);
        return std::unexpected(RelayError{RelayErrorKind::Malformed});
    }
    return std::move(*value);
}

std::expected<std::variant<std::string, NothingYet>, RelayError> RelayClient::wait_set(
    std::string_view link_id, int seconds, core::base::StopToken stop) const {
    if (!desktop_signs::is_plain_id(link_id)) return std::unexpected(RelayError{RelayErrorKind::Malformed});
    const int wait = clamp_wait(seconds);
    auto r = request("GET", "/" + std::string(link_id) + "/set", "wait=" + std::to_string(wait));
    // A wait of 25 s gets a limit of 40 s. The limit must outlast the wait, or a poll without news
    // would end as Network instead of NothingYet.
    r.timeout(std::chrono::seconds(wait) + kRelayWaitExtra).stop_when(stop);
    auto answer = send(std::move(r));
    if (!answer) return std::unexpected(answer.error());
    return relay::read_wait_answer(answer->first, answer->second, "set", 1, kMaxEnvelopeBytes);
}

std::expected<std::variant<std::string, NothingYet>, RelayError> RelayClient::wait_reveal(
    std::string_view link_id, int seconds, core::base::StopToken stop) const {
    if (!desktop_signs::is_plain_id(link_id)) return std::unexpected(RelayError{RelayErrorKind::Malformed});
    const int wait = clamp_wait(seconds);
    auto r = request("GET", "/" + std::string(link_id) + "/reveal", "wait=" + std::to_string(wait));
    r.timeout(std::chrono::seconds(wait) + kRelayWaitExtra).stop_when(stop);
    auto answer = send(std::move(r));
    if (!answer) return std::unexpected(answer.error());
    // Equal bounds make the size exact: any value but 32 bytes is Malformed.
    return relay::read_wait_answer(answer->first, answer->second, "reveal", 32, 32);
}

void RelayClient::delete_link(std::string_view link_id) const {
    // No stop token is taken, so a hand-over that was told to stop can still delete its link. The
    // call blocks until the answer, a failure or the usual time limit.
    if (!desktop_signs::is_plain_id(link_id)) return;
    (void)send(request("DELETE", "/" + std::string(link_id)));
}

}  // namespace velto::core::handover
