#pragma once
// The client of the move service (/v1/velto-move) and of the two device calls the recorder features
// need beside it (the person's device list across workspaces, the recorder status report). Each call
// fixes its method, path, query, body and time-out, checks every id that goes into a path, a query or
// a header (a plain id: 1 to 128 of A-Z, a-z, 0-9, "-", "_"; anything else sends nothing) and hands
// back the status with the whole body, or no answer. It reads no answer itself (move_records.h does).
//
// Calls block their caller: run them on the run time's blocking pool. A client holds no state a call
// changes; several calls may run at once (a long poll of the inbox beside a presence report).
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/stop.h"
#include "core/net/http.h"
#include "core/net/http_client.h"

namespace velto::core::velto_move {

inline constexpr std::string_view kMoveUserAgent = "velto-windows/0.1.0 recorder-test";
inline constexpr std::chrono::seconds kMoveConnectTimeout{15};
inline constexpr std::chrono::seconds kMoveCallTimeout{20};
inline constexpr std::chrono::seconds kLongestWait{25};
inline constexpr std::chrono::seconds kWaitSlack{10};
inline constexpr std::chrono::seconds kRemovePresenceTimeout{3};
inline constexpr std::string_view kWorkspaceHeader = "x-mirt-workspace-id";

struct MoveAnswer {
    std::uint16_t status = 0;
    std::string body;
};

// One call as it goes out.
struct MoveCall {
    std::string url;
    std::string method;
    std::chrono::milliseconds timeout{kMoveCallTimeout};
    std::optional<std::string> workspace_id;
    std::optional<std::string> body;  // compact JSON
};

class MoveClient {
public:
    // The live service: an https base (http only to localhost, 127.0.0.1 or [::1]) and a session
    // token of 1 to 8,192 visible ASCII characters.
    static std::expected<MoveClient, std::string> live(std::string_view base_url, std::string_view token);
    // A base the caller checked already (the test-server setting) with any authentication.
    static std::expected<MoveClient, std::string> make(std::string_view base_url, net::RequestAuth auth);

    // The base's path without trailing "/", then the path; the query when given, else none.
    std::string url(std::string_view path, std::string_view query = {}) const;
    // The only step that talks to the network. Every failure (a request that cannot be built, no
    // connection, TLS, the time-out, a body cut off, a stop asked for) is no answer, without a cause.
    std::optional<MoveAnswer> send(const MoveCall& call, core::base::StopToken stop = {}) const;

    // The calls as they go out; none when an id is not a plain id.
    MoveCall report_presence_call(std::string body) const;
    MoveCall remove_presence_call(std::string_view client_id) const;
    MoveCall create_request_call(std::string body) const;
    std::optional<MoveCall> wait_request_call(std::string_view request_id, std::chrono::seconds wait) const;
    std::optional<MoveCall> cancel_request_call(std::string_view request_id) const;
    std::optional<MoveCall> inbox_call(std::string_view client_id, std::chrono::seconds wait) const;
    std::optional<MoveCall> answer_request_call(std::string_view request_id, std::string_view client_id) const;
    MoveCall list_devices_call() const;
    std::optional<MoveCall> put_status_call(std::string_view device_id, std::optional<std::string_view> workspace_id,
                                            std::string body) const;

    // POST /v1/velto-move/presence with a presence report.
    std::optional<MoveAnswer> report_presence(std::string body) const;
    // DELETE /v1/velto-move/presence {"clientId"}, 3 s (the caller checked the id's form).
    std::optional<MoveAnswer> remove_presence(std::string_view client_id) const;
    // POST /v1/velto-move/requests with a move request.
    std::optional<MoveAnswer> create_request(std::string body) const;
    // GET /v1/velto-move/requests/<id>?wait=<w>, w at most 25 s, time-out w + 10 s.
    std::optional<MoveAnswer> wait_request(std::string_view request_id, std::chrono::seconds wait) const;
    // DELETE /v1/velto-move/requests/<id>; whatever happens is dropped.
    void cancel_request(std::string_view request_id) const;
    // GET /v1/velto-move/inbox?clientId=<id>&wait=<w>; a stop ends the wait at once.
    std::optional<MoveAnswer> inbox(std::string_view client_id, std::chrono::seconds wait,
                                    core::base::StopToken stop = {}) const;
    // POST /v1/velto-move/requests/<id>/answer {"answer": "released", "clientId"}.
    std::optional<MoveAnswer> answer_request(std::string_view request_id, std::string_view client_id) const;
    // GET /v1/me/devices?across=1.
    std::optional<MoveAnswer> list_devices() const;
    // PUT /v1/devices/<id>/status, with "x-mirt-workspace-id" when a workspace is given.
    std::optional<MoveAnswer> put_status(std::string_view device_id, std::optional<std::string_view> workspace_id,
                                         std::string body) const;

private:
    MoveClient() = default;
    std::string base_;  // scheme, host, port and path without trailing "/"
    net::RequestAuth auth_;
    std::shared_ptr<const net::Client> http_;
};

}  // namespace velto::core::velto_move
