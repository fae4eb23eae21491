#pragma once
// The request and answer records of the bridge, and the pure decisions made on them: sorting a
// page's request (relayed API call, a route the application answers itself, or refused), which
// page headers pass to the service and which answer headers pass back, the local JSON answer,
// text or bytes, the network-block state an answer sets, a request's route pattern, upload
// addresses in upload-session answers, event-stream requests, and the relay's time limits.
// Pure functions (but note_network_block, which sets one process-wide byte); no locks.
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/url/url.hpp>

#include "core/bridge/relay_tests.h"

namespace velto::core::bridge {

// The origin the application serves its own pages from.
inline constexpr std::string_view kLocalOrigin = "http://velto.localhost";

// One request of a page as it crosses to the application; the method arrives upper-cased.
struct BridgeRequest {
    std::string method;
    std::string url;
    HeaderList headers;
    std::optional<std::string> body;
    std::optional<std::uint64_t> body_pipe;
};

// The answer a page receives: text when the body is valid UTF-8, else bytes, or a stream id.
struct BridgeReply {
    std::uint16_t status = 200;
    HeaderList headers;
    std::optional<std::string> text;
    std::optional<std::string> bytes;
    std::optional<std::uint64_t> stream;
    // Made on this PC (an offline copy or the local search).
    bool offline = false;
};

// Why a request got no answer: the service cannot be reached and nothing here answers, or the
// request is not carried. The page sees "offline" and "refused".
enum class RelayFailure { Offline, Refused };
std::string_view failure_text(RelayFailure failure);

struct RequestKind {
    enum class Kind { Api, Identity, SignOut, Notifications, NotificationSettings, NoContent, Refused };
    Kind kind = Kind::Refused;
    boost::urls::url api_url;  // for Api
    // For a refused API address: why (a segment the service could read as another, a path outside
    // /v1/), without the address itself.
    std::string reason = {};
};

// Sorts a request by its address and (upper-case) method against the API base.
RequestKind classify_request(std::string_view url, std::string_view method, const boost::urls::url& api_base);

// Whether a page header of this name goes to the service (ASCII case ignored).
bool is_passed_header(std::string_view name);

// The first value of content-type, content-disposition, retry-after, x-request-id and location, in
// that order, each only when every byte is a tab or visible ASCII. Answer names are lower case.
HeaderList reply_headers(const HeaderList& answer_headers);

// Status 200, one header ("content-type", "application/json"), the text.
BridgeReply json_answer(std::string text);

// Puts the body into the reply as text when it is valid UTF-8, else as bytes.
void set_text_or_bytes(BridgeReply& reply, std::string body);

// Sets the process-wide network-block state from a relayed answer's status and headers.
void note_network_block(std::uint16_t status, const HeaderList& headers);

// The value of the first header whose name is exactly `name`.
std::optional<std::string> header_value(const HeaderList& headers, std::string_view name);

// The path with every segment longer than 15 bytes, or of 3 bytes or more holding a digit, written
// ":id" (the label of a relayed request).
std::string route_pattern(std::string_view path);

// An upload address the service handed out, with the headers it asked for.
struct UploadAddress {
    HeaderList headers;
    std::chrono::steady_clock::time_point noted_at;
};

// The upload address of an answer to ".../v1/recordings/<id>/upload-session": its "upload" with
// method "PUT", an absolute https address (http only for an http API base) without user
// information, and a headers object (string members kept, in name order). The key is the address
// exactly as written.
std::optional<std::pair<std::string, UploadAddress>> find_upload(std::string_view path, std::string_view body,
                                                                 const boost::urls::url& api_base);

// An accept header (any case) holding text/event-stream, or starting with audio/.
bool wants_stream(const HeaderList& headers);

// The limit for an answer's head on the buffered road: the bridge's limit for GET, 180 s for other
// methods; while offline at most 20 s.
std::chrono::milliseconds head_limit(std::string_view method, bool offline, std::chrono::milliseconds request_limit);
// The limit for reading a whole answer on the buffered road, counted from its head: for GET the
// bridge's limit plus 1 s per whole 16,384 bytes of an exact length (plus 180 s without one), at
// most the larger of the limit and 600 s; 180 s for other methods.
std::chrono::milliseconds body_limit(std::string_view method, std::optional<std::uint64_t> exact_length,
                                     std::chrono::milliseconds request_limit);

}  // namespace velto::core::bridge
