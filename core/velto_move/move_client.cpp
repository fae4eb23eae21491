/*
 * Builds and sends the HTTP calls for presence, move requests, the inbox, the device list and
 * device status. Each operation has a builder that only describes the call and a sender that
 * passes the description to `send`. An ID that may not stand in an address or header gives no
 * call, and the sender then returns none, just as it does when no whole response came. The base
 * address, sign-in and HTTP client are set once in `make` and shared by the calls.
 */
#include "core/velto_move/move_client.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/base/ascii.h"
#include "core/base/stop.h"
#include "core/base/url.h"
#include "core/desktop_signs/desktop_signs.h"
#include "core/velto_move/move_records.h"

namespace velto::core::velto_move {
namespace {

constexpr std::string_view kPresence = "/v1/velto-move/presence";
constexpr std::string_view kRequests = "/v1/velto-move/requests";
constexpr std::string_view kInbox = "/v1/velto-move/inbox";
constexpr std::string_view kDevices = "/v1/me/devices";

// A negative wait becomes 0 and one above kLongestWait is cut to it, which also bounds the timeout
// worked out from it.
std::chrono::seconds asked_wait(std::chrono::seconds wait) {
    return std::clamp(wait, std::chrono::seconds(0), kLongestWait);
}

}  // namespace

std::expected<MoveClient, std::string> MoveClient::live(std::string_view base_url, std::string_view token) {
    const auto url = base::parse_absolute_url(base_url);
    if (!url || !base::host_is_whole(*url)) return std::unexpected("not an http or https address");
    const std::string scheme = base::ascii_lower(url->scheme());
    const std::string host = base::ascii_lower(std::string(url->encoded_host()));
    const bool loopback = host == "localhost" || host == "127.0.0.1" || host == "[::1]";
    if (!(scheme == "https" || (scheme == "http" && loopback))) return std::unexpected("not an http or https address");
    // The range 33 to 126 leaves out spaces, line breaks and bytes beyond ASCII, so the token
    // cannot break the header that carries it.
    if (token.empty() || token.size() > 8192 ||
        !std::all_of(token.begin(), token.end(), [](char c) { return c >= 33 && c <= 126; }))
        return std::unexpected("the sign-in is not a printable-ASCII token");
    return make(base_url, net::BearerAuth{std::string(token)});
}

// Checks only that the address parses; the rules on https and on the token stand in `live`.
std::expected<MoveClient, std::string> MoveClient::make(std::string_view base_url, net::RequestAuth auth) {
    auto url = base::parse_absolute_url(base_url);
    if (!url) return std::unexpected("not an http or https address");
    auto http = net::builder(std::string(kMoveUserAgent)).connect_timeout(kMoveConnectTimeout).build();
    if (!http) return std::unexpected("the HTTP client could not be made: " + http.error().display());
    std::string path(url->encoded_path());
    while (!path.empty() && path.back() == '/') path.pop_back();
    url->set_encoded_path(path);
    url->remove_query();
    url->remove_fragment();
    MoveClient client;
    client.base_ = std::string(url->buffer());
    client.auth_ = std::move(auth);
    client.http_ = std::move(*http);
    return client;
}

// Joins the parts as they are, without escaping. That is why the builders let only plain IDs into
// a path or query.
std::string MoveClient::url(std::string_view path, std::string_view query) const {
    std::string out = base_ + std::string(path);
    if (!query.empty()) out += "?" + std::string(query);
    return out;
}

std::optional<MoveAnswer> MoveClient::send(const MoveCall& call, core::base::StopToken stop) const {
    net::Request request{call.method, call.url};
    net::dev_auth_headers(request, auth_);
    request.set_header("accept", "application/json").timeout(call.timeout).stop_when(stop);
    if (call.workspace_id) request.header(std::string(kWorkspaceHeader), *call.workspace_id);
    if (call.body) request.set_header("content-type", "application/json").body(*call.body);
    const auto response = http_->send(request);
    // A body that broke off counts as no answer, so a caller never reads part of one. An HTTP
    // error status is still an answer: a 404 comes back with its status and body.
    if (!response || response->body_error) return std::nullopt;
    return MoveAnswer{response->status, response->body};
}

MoveCall MoveClient::report_presence_call(std::string body) const {
    return {url(kPresence), "POST", kMoveCallTimeout, std::nullopt, std::move(body)};
}

MoveCall MoveClient::remove_presence_call(std::string_view client_id) const {
    // The ID travels in the body made by `client_body`, not in the address, so it is not held to
    // the plain form here.
    return {url(kPresence), "DELETE", kRemovePresenceTimeout, std::nullopt, client_body(client_id)};
}

MoveCall MoveClient::create_request_call(std::string body) const {
    return {url(kRequests), "POST", kMoveCallTimeout, std::nullopt, std::move(body)};
}

std::optional<MoveCall> MoveClient::wait_request_call(std::string_view request_id, std::chrono::seconds wait) const {
    if (!desktop_signs::is_plain_id(request_id)) return std::nullopt;
    // The same limited wait goes into the query and the timeout. kWaitSlack on top gives the
    // service time to answer at the end of its wait before this side gives up.
    const auto w = asked_wait(wait);
    return MoveCall{url(fmt::format("{}/{}", kRequests, request_id), fmt::format("wait={}", w.count())), "GET",
                    w + kWaitSlack, std::nullopt, std::nullopt};
}

std::optional<MoveCall> MoveClient::cancel_request_call(std::string_view request_id) const {
    if (!desktop_signs::is_plain_id(request_id)) return std::nullopt;
    return MoveCall{url(fmt::format("{}/{}", kRequests, request_id)), "DELETE", kMoveCallTimeout, std::nullopt,
                    std::nullopt};
}

std::optional<MoveCall> MoveClient::inbox_call(std::string_view client_id, std::chrono::seconds wait) const {
    // The ID is put into the query unescaped, so one that is not plain gives no call.
    if (!desktop_signs::is_plain_id(client_id)) return std::nullopt;
    const auto w = asked_wait(wait);
    return MoveCall{url(kInbox, fmt::format("clientId={}&wait={}", client_id, w.count())), "GET", w + kWaitSlack,
                    std::nullopt, std::nullopt};
}

std::optional<MoveCall> MoveClient::answer_request_call(std::string_view request_id, std::string_view client_id) const {
    // Only the request ID stands in the path and is checked; the client ID goes into the body.
    if (!desktop_signs::is_plain_id(request_id)) return std::nullopt;
    return MoveCall{url(fmt::format("{}/{}/answer", kRequests, request_id)), "POST", kMoveCallTimeout, std::nullopt,
                    released_answer_body(client_id)};
}

MoveCall MoveClient::list_devices_call() const {
    return {url(kDevices, "across=1"), "GET", kMoveCallTimeout, std::nullopt, std::nullopt};
}

std::optional<MoveCall> MoveClient::put_status_call(std::string_view device_id,
                                                    std::optional<std::string_view> workspace_id,
                                                    std::string body) const {
    if (!desktop_signs::is_plain_id(device_id)) return std::nullopt;
    // The workspace ID becomes a header value in `send`. Without one the header is left out, but
    // one that is not plain refuses the whole call instead of being dropped.
    if (workspace_id && !desktop_signs::is_plain_id(*workspace_id)) return std::nullopt;
    return MoveCall{url(fmt::format("/v1/devices/{}/status", device_id)), "PUT", kMoveCallTimeout,
                    workspace_id ? std::optional<std::string>(*workspace_id) : std::nullopt, std::move(body)};
}

std::optional<MoveAnswer> MoveClient::report_presence(std::string body) const {
    return send(report_presence_call(std::move(body)));
}

std::optional<MoveAnswer> MoveClient::remove_presence(std::string_view client_id) const {
    return send(remove_presence_call(client_id));
}

std::optional<MoveAnswer> MoveClient::create_request(std::string body) const {
    return send(create_request_call(std::move(body)));
}

std::optional<MoveAnswer> MoveClient::wait_request(std::string_view request_id, std::chrono::seconds wait) const {
    const auto call = wait_request_call(request_id, wait);
    if (!call) return std::nullopt;
    return send(*call);
}

void MoveClient::cancel_request(std::string_view request_id) const {
    // The result is discarded, so the caller cannot tell a cancelled request from one that was
    // never reached; an ID that is not plain sends nothing.
    if (const auto call = cancel_request_call(request_id)) (void)send(*call);
}

std::optional<MoveAnswer> MoveClient::inbox(std::string_view client_id, std::chrono::seconds wait,
                                            core::base::StopToken stop) const {
    const auto call = inbox_call(client_id, wait);
    if (!call) return std::nullopt;
    // The only sender here that hands on a stop token, so a long wait for the inbox can be ended
    // early.
    return send(*call, stop);
}

std::optional<MoveAnswer> MoveClient::answer_request(std::string_view request_id, std::string_view client_id) const {
    const auto call = answer_request_call(request_id, client_id);
    if (!call) return std::nullopt;
    return send(*call);
}

std::optional<MoveAnswer> MoveClient::list_devices() const { return send(list_devices_call()); }

std::optional<MoveAnswer> MoveClient::put_status(std::string_view device_id,
                                                 std::optional<std::string_view> workspace_id, std::string body) const {
    // The body is moved into the call before the IDs are checked, so a refused ID discards it too.
    const auto call = put_status_call(device_id, workspace_id, std::move(body));
    if (!call) return std::nullopt;
    return send(*call);
}

}  // namespace velto::core::velto_move
