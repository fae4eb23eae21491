/*
 * Sorts each page request by origin, then filters and times what is relayed. classify_request
 * sends addresses on the API origin through normalised_path and the "/v1/" check, hands the
 * application's own origin to local_route and refuses the rest. For an answer, reply_headers and
 * set_text_or_bytes fill the reply, while find_upload and note_network_block read the same status,
 * headers or body for their side results. The results depend on the arguments alone, except that
 * find_upload reads the clock and note_network_block writes state shared by the whole process.
 */
#include "core/bridge/requests.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "core/base/ascii.h"
#include "core/base/url.h"
#include "core/base/utf8.h"
#include "core/bridge/copy_keys.h"
#include "core/bridge/json_body.h"
#include "core/service/error.h"

namespace velto::core::bridge {
namespace {

using Kind = RequestKind::Kind;

// An allow list: a page header that is not named here, such as authorization or cookie, fails
// is_passed_header.
constexpr std::array<std::string_view, 9> kPassedHeaders = {
    "accept",          "if-match",        "content-type",        "last-event-id",          "accept-language",
    "idempotency-key", "x-mirt-timezone", "x-mirt-workspace-id", "x-mirt-organization-id",
};
// The order here is the order of the headers in the reply. The names must stay lower case, because
// reply_headers compares them exactly.
constexpr std::array<std::string_view, 5> kPassedBack = {"content-type", "content-disposition", "retry-after",
                                                         "x-request-id", "location"};
constexpr std::array<std::string_view, 6> kApiMethods = {"GET", "PUT", "POST", "HEAD", "PATCH", "DELETE"};

constexpr std::chrono::milliseconds kOtherMethodsLimit{180'000};
constexpr std::chrono::milliseconds kOfflineLimit{20'000};
constexpr std::chrono::milliseconds kUnknownLengthExtra{180'000};
constexpr std::chrono::milliseconds kLongestBody{600'000};
constexpr std::uint64_t kBytesPerSecond = 16'384;

// Only http and https addresses have an origin of host and port; any other is opaque and equals
// no other origin.
std::optional<std::string> tuple_origin(const boost::urls::url& u) {
    const std::string scheme = base::ascii_lower(u.scheme());
    if ((scheme != "http" && scheme != "https") || !u.has_authority()) return std::nullopt;
    return base::url_origin(u);
}

// Spaces and tabs pass, and so does an empty value; line breaks, other control characters and
// bytes from 0x80 up do not.
bool visible_ascii(std::string_view value) {
    return std::all_of(value.begin(), value.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b == 0x09 || (b >= 0x20 && b <= 0x7E);
    });
}

// Why a segment of a path, decoded once, is not a plain one: the service, or a server in front of
// it, may read such a segment as another one (cut at ';', trimmed, decoded again, its characters
// folded to ASCII) and so as "..". Nothing when it is plain.
std::optional<std::string> unplain_segment(std::string_view decoded) {
    // This catches "..." and longer runs as well as an encoded "..". An empty segment counts as
    // plain here; normalised_path decides about those.
    if (!decoded.empty() && decoded.find_first_not_of('.') == std::string_view::npos)
        return std::string("a segment made only of dots");
    for (const char c : decoded) {
        // As an unsigned value a byte from 0x80 up cannot turn negative, which would have it
        // reported as a control character.
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) return std::string("a control character in a segment");
        if (b == ' ') return std::string("a space in a segment");
        if (b >= 0x80) return std::string("a character outside printable ASCII in a segment");
        if (c == ';') return std::string("a ';' parameter in a segment");
        // Shows double encoding: "%252e" decodes once to "%2e", which a second decoding would turn
        // into a dot.
        if (c == '%') return std::string("a percent sign left after decoding a segment");
        if (c == '\\') return std::string("a backslash in a segment");
        if (c == '/') return std::string("an encoded '/' in a segment");
    }
    return std::nullopt;
}

// The address with its path's dot segments resolved as the service resolves them, so that the
// allow check reads the path the service will act on; or why it is refused: every segment, decoded
// once, must be plain (above), and no segment may be empty (a final '/' aside). Only the literal
// "." and ".." are dot segments; written any other way, a dot-only segment is refused.
std::expected<boost::urls::url, std::string> normalised_path(boost::urls::url u) {
    const std::string_view path = u.encoded_path();
    if (path.find('\\') != std::string_view::npos) return std::unexpected(std::string("a backslash in the path"));
    const auto segments = u.encoded_segments();
    for (auto it = segments.begin(); it != segments.end(); ++it) {
        const boost::urls::pct_string_view raw = *it;
        // Literal dot segments skip the plainness test, which would refuse them, and are left for
        // normalize_path below.
        if (raw == "." || raw == "..") continue;
        const std::string decoded = raw.decode();
        // Only the last segment may be empty: "/v1/notes/" passes, "/v1//notes" is refused.
        if (decoded.empty() && std::next(it) != segments.end()) return std::unexpected(std::string("an empty segment"));
        if (auto why = unplain_segment(decoded)) return std::unexpected(std::move(*why));
    }
    // Resolving comes after the segment checks because it removes segments: "/v1/a;b/../notes"
    // becomes "/v1/notes", and the ';' would no longer be seen.
    u.normalize_path();
    if (u.encoded_path().find("//") != std::string_view::npos) return std::unexpected(std::string("an empty segment"));
    return u;
}

// Method and path must match exactly, in case and without a final '/'. The query is not part of
// the path compared, so it does not change the route.
RequestKind local_route(std::string_view method, std::string_view path, const boost::urls::url& api_base) {
    if (method == "GET" && path == "/session/identity") return {Kind::Identity, {}};
    if (method == "POST" && path == "/sign-in/sign-out") return {Kind::SignOut, {}};
    if (method == "GET" && path == "/sign-in/auth-mode") {
        // The one local route that becomes a service call: the page asks its own origin, and the
        // request goes on as Api to an address built from the API base. It does not pass through
        // normalised_path, as its path is fixed here.
        auto mode = base::resolve_url(api_base, "/v1/auth/mode");
        if (!mode) return {Kind::Refused, {}};
        return {Kind::Api, std::move(*mode)};
    }
    if ((method == "GET" || method == "POST") && path == "/session/notifications") return {Kind::Notifications, {}};
    if (method == "POST" && path == "/session/notifications/open-settings") return {Kind::NotificationSettings, {}};
    if (method == "POST" && (path == "/api/csp-report" || path == "/api/mirt-events")) return {Kind::NoContent, {}};
    return {Kind::Refused, {}};
}

}  // namespace

std::string_view failure_text(RelayFailure failure) { return failure == RelayFailure::Offline ? "offline" : "refused"; }

// The reason is filled in only for a path refused on the API origin; the other refusals leave it
// empty.
RequestKind classify_request(std::string_view url, std::string_view method, const boost::urls::url& api_base) {
    auto parsed = base::parse_absolute_url(url);
    if (!parsed) return {Kind::Refused, {}};
    if (!parsed->user().empty() || parsed->has_password()) return {Kind::Refused, {}};
    const auto origin = tuple_origin(*parsed);
    // The test that an origin exists matters: two empty optionals compare equal, so without it an
    // opaque address would match an API base that has no tuple origin.
    if (origin && origin == tuple_origin(api_base)) {
        if (std::find(kApiMethods.begin(), kApiMethods.end(), method) == kApiMethods.end()) return {Kind::Refused, {}};
        // The session token goes only to the service's API paths: checked on the path as the service
        // resolves it, never on the text as written ("/v1/../dev" is not under "/v1/").
        auto normal = normalised_path(std::move(*parsed));
        if (!normal) return {Kind::Refused, {}, std::move(normal.error())};
        const std::string_view path = normal->encoded_path();
        // The page's own sign-out of the service is the application's to do; it never goes out.
        if (method == "POST" && is_sign_out_path(path)) return {Kind::NoContent, {}};
        // Tested on the resolved path: "/v1/../dev" has become "/dev" by now and is refused, while
        // "/v1/a/../notes" goes on as "/v1/notes".
        if (!path.starts_with("/v1/")) return {Kind::Refused, {}, "a path outside /v1/"};
        return {Kind::Api, std::move(*normal)};
    }
    if (origin && *origin == kLocalOrigin) return local_route(method, parsed->encoded_path(), api_base);
    return {Kind::Refused, {}};
}

bool is_passed_header(std::string_view name) {
    return std::any_of(kPassedHeaders.begin(), kPassedHeaders.end(),
                       [&](std::string_view allowed) { return base::equals_ignore_ascii_case(name, allowed); });
}

HeaderList reply_headers(const HeaderList& answer_headers) {
    HeaderList out;
    for (const auto name : kPassedBack) {
        // Only the first header of a name counts. If its value fails visible_ascii the name is
        // left out, even when a later duplicate would pass.
        const auto it =
            std::find_if(answer_headers.begin(), answer_headers.end(), [&](const auto& h) { return h.first == name; });
        if (it != answer_headers.end() && visible_ascii(it->second)) out.emplace_back(name, it->second);
    }
    return out;
}

BridgeReply json_answer(std::string text) {
    BridgeReply reply;
    reply.status = 200;
    reply.headers = {{"content-type", "application/json"}};
    reply.text = std::move(text);
    return reply;
}

void set_text_or_bytes(BridgeReply& reply, std::string body) {
    if (base::is_valid_utf8(body))
        reply.text = std::move(body);
    else
        reply.bytes = std::move(body);
}

// Every call writes the state, also when no block was found, so a later ordinary answer replaces
// what an earlier one set. A 403 with "text/html" or with no content type gives Refused; a 403
// with "application/json" gives no block.
void note_network_block(std::uint16_t status, const HeaderList& headers) {
    const auto type = header_value(headers, "content-type");
    std::optional<net::NetworkBlock> block;
    if (status == 407) {
        block = net::NetworkBlock::ProxyAuth;
    } else if (status == 511) {
        block = net::NetworkBlock::Refused;
    } else if (status == 401 || status == 403 || status == 451) {
        // A refusal the service itself gives comes as JSON; anything else is a network in between.
        if (!type || type->find("json") == std::string::npos) block = net::NetworkBlock::Refused;
    }
    service::set_network_block_state(service::block_number(block));
}

std::optional<std::string> header_value(const HeaderList& headers, std::string_view name) {
    for (const auto& [n, v] : headers)
        if (n == name) return v;
    return std::nullopt;
}

// For example "/v1/recordings/8f3a/upload-session" becomes "/v1/recordings/:id/upload-session":
// "8f3a" has four bytes and a digit, "v1" is too short to be replaced, and "upload-session" has 14
// bytes and no digit. Empty segments stay empty, so leading and final slashes are kept.
std::string route_pattern(std::string_view path) {
    std::string out;
    std::size_t start = 0;
    for (;;) {
        const auto slash = path.find('/', start);
        const auto segment =
            path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        const bool digit = std::any_of(segment.begin(), segment.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (segment.size() > 15 || (segment.size() >= 3 && digit))
            out += ":id";
        else
            out += segment;
        if (slash == std::string_view::npos) break;
        out += '/';
        start = slash + 1;
    }
    return out;
}

// Each check that fails gives nothing, so an answer of another shape is simply not noted.
std::optional<std::pair<std::string, UploadAddress>> find_upload(std::string_view path, std::string_view body,
                                                                 const boost::urls::url& api_base) {
    const auto s = path_segments(path);
    if (s.size() != 4 || s[0] != "v1" || s[1] != "recordings" || s[3] != "upload-session") return std::nullopt;
    const auto json = parse_body(body);
    if (!json) return std::nullopt;
    const auto* upload = member(*json, "upload");
    if (!upload || !upload->is_object()) return std::nullopt;
    if (string_member(*upload, "method") != "PUT") return std::nullopt;
    const auto address = string_member(*upload, "url");
    if (!address) return std::nullopt;
    auto parsed = base::parse_absolute_url(*address);
    if (!parsed) return std::nullopt;
    const std::string scheme = base::ascii_lower(parsed->scheme());
    // Plain http is accepted only when the API base itself uses http; with an https base the
    // upload address must be https too.
    if (scheme != "https" && !(scheme == "http" && base::ascii_lower(api_base.scheme()) == "http")) return std::nullopt;
    if (!parsed->user().empty() || parsed->has_password()) return std::nullopt;
    const auto* headers = member(*upload, "headers");
    if (!headers || !headers->is_object()) return std::nullopt;
    // The steady clock lets the age of an address be measured without being disturbed by changes
    // to the PC's time.
    UploadAddress out{{}, std::chrono::steady_clock::now()};
    // The members come in ascending order of their names.
    for (const auto& [name, value] : headers->items())
        if (value.is_string()) out.headers.emplace_back(name, value.get<std::string>());
    // The key is the text from the answer, not the parsed address, so a lookup has to use the same
    // spelling.
    return std::pair{*address, std::move(out)};
}

// The event-stream type may stand anywhere in the value, but audio only at its start:
// "application/json, audio/mpeg" does not ask for a stream. Later accept headers are still looked
// at when the first does not match.
bool wants_stream(const HeaderList& headers) {
    for (const auto& [name, value] : headers) {
        if (!base::equals_ignore_ascii_case(name, "accept")) continue;
        const std::string lowered = base::ascii_lower(value);
        if (lowered.find("text/event-stream") != std::string::npos || lowered.starts_with("audio/")) return true;
    }
    return false;
}

std::chrono::milliseconds head_limit(std::string_view method, bool offline, std::chrono::milliseconds request_limit) {
    const auto limit = method == "GET" ? request_limit : kOtherMethodsLimit;
    // Offline, the method no longer matters: with a request limit of 30 s a POST gets 20 s instead
    // of 180 s, and a request limit below 20 s stays as it is.
    return offline ? std::min(request_limit, kOfflineLimit) : limit;
}

std::chrono::milliseconds body_limit(std::string_view method, std::optional<std::uint64_t> exact_length,
                                     std::chrono::milliseconds request_limit) {
    if (method != "GET") return kOtherMethodsLimit;
    // Dividing before multiplying counts whole seconds only and keeps the product inside 64 bits
    // for any length. 16,383 bytes add nothing; 1,048,576 bytes add 64 s.
    const auto extra =
        exact_length ? std::chrono::milliseconds(1000 * static_cast<std::int64_t>(*exact_length / kBytesPerSecond))
                     : kUnknownLengthExtra;
    // With a request limit of 30 s, 1,048,576 bytes get 94 s, an unknown length gets 210 s, and
    // very long answers stop at 600 s. The inner max keeps the cap from falling below a request
    // limit that is itself longer than 600 s.
    return std::min(request_limit + extra, std::max(request_limit, kLongestBody));
}

}  // namespace velto::core::bridge
