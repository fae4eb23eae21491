/*
 * Sets up the API and storage HTTP clients, builds authorised requests, and keeps the state that
 * copies of a client share. make creates that state once; copying an ApiClient copies only the
 * pointer to it, so a resume point or clock offset stored through one copy is seen by the others.
 * The resume table and the clock offset each have their own mutex. Reply dates pass through
 * parse_http_date_ms into the offset.
 */
#include "core/service/client.h"

#include <fmt/format.h>

#include <cstdlib>
#include <limits>
#include <sstream>

#include "core/base/ascii.h"
#include "core/base/url.h"
#include "core/net/http_client.h"
#include "core/service/helpers.h"

namespace velto::core::service {
namespace {

// Counts addresses already visited, the first request included: the ninth redirect sees 9 and may
// go on, the tenth sees 10 and fails.
constexpr std::size_t kMaxVisited = 10;

}  // namespace

core::net::RedirectDecision redirect_policy(std::string_view api_origin, const std::vector<boost::urls::url>& visited,
                                            const boost::urls::url& next) {
    if (visited.empty()) return {core::net::RedirectAction::Follow, {}};
    if (visited.size() >= kMaxVisited) return {core::net::RedirectAction::Fail, "too many redirects"};
    // The chain is judged by where it began, not by its last hop. One that began at the API may
    // move between paths of that origin, but a hop to another host, scheme or port stops it.
    if (core::base::url_origin(visited.front()) == api_origin) {
        if (core::base::url_origin(next) == api_origin) return {core::net::RedirectAction::Follow, {}};
        return {core::net::RedirectAction::Stop, {}};
    }
    return {core::net::RedirectAction::Follow, {}};
}

core::net::RedirectDecision storage_redirect_policy(const std::vector<boost::urls::url>& visited,
                                                    const boost::urls::url& next) {
    if (visited.empty()) return {core::net::RedirectAction::Follow, {}};
    if (visited.size() >= kMaxVisited) return {core::net::RedirectAction::Fail, "too many redirects"};
    // Checking just the last hop is enough, because this runs for each redirect: a chain that has
    // reached https can't have left it earlier. A chain that began on http may stay on http.
    if (base::ascii_lower(visited.back().scheme()) == "https" && base::ascii_lower(next.scheme()) != "https")
        return {core::net::RedirectAction::Fail, "refused a redirect from https to http"};
    return {core::net::RedirectAction::Follow, {}};
}

ApiClient ApiClient::make(std::string_view base_url, ApiClientOptions options) {
    auto base = core::base::parse_absolute_url(base_url);
    if (!base) std::abort();
    ApiClient c;
    c.base_ = *base;
    c.shared_ = std::make_shared<Shared>();
    // The clock is held as a plain pointer, so one passed in the options must outlive every copy
    // of the client.
    c.shared_->clock = options.clock ? options.clock : &core::base::system_clock();

    const std::string origin = core::base::url_origin(*base);
    auto b = core::net::builder(std::string(kUserAgent));
    b.default_headers(core::net::client_headers());
    b.home_only_headers(origin, core::net::home_only_header_names());
    // The origin is captured by value because the policy is called long after make has returned.
    b.redirect_policy([origin](const std::vector<boost::urls::url>& visited, const boost::urls::url& next) {
        return redirect_policy(origin, visited, next);
    });
    if (options.ca_file) b.ca_file(*options.ca_file);
    auto http = b.build();
    if (!http) std::abort();
    c.shared_->http = *http;

    // Storage addresses belong to a third party: the identity headers stay off them.
    auto s = core::net::builder(std::string(kUserAgent));
    s.redirect_policy(storage_redirect_policy);
    if (options.ca_file) s.ca_file(*options.ca_file);
    auto storage = s.build();
    if (!storage) std::abort();
    c.shared_->storage = *storage;
    return c;
}

ApiClient ApiClient::with_workspace(std::string workspace_id) const {
    // The copy shares the resume points and clock offset with this client; only the workspace
    // differs.
    ApiClient c = *this;
    c.workspace_id_ = std::move(workspace_id);
    return c;
}

ApiClient ApiClient::with_workspace_opt(std::optional<std::string> workspace_id) const {
    if (workspace_id) return with_workspace(std::move(*workspace_id));
    // No id means the current scope is kept, not cleared.
    return clone();
}

std::string ApiClient::url(std::string_view path) const {
    boost::urls::url u = base_;
    std::string p(u.encoded_path());
    while (!p.empty() && p.back() == '/') p.pop_back();
    p += path;
    u.set_encoded_path(p);
    u.remove_query();
    u.remove_fragment();
    return std::string(u.buffer());
}

core::net::Request ApiClient::request(std::string method, std::string url, std::string_view token) const {
    core::net::Request r(std::move(method), std::move(url));
    r.header("authorization", "Bearer " + std::string(token), net::Secrecy::Secret);
    r.header("accept", "application/json");
    r.timeout(kRequestTimeout);
    if (workspace_id_) r.header("x-mirt-workspace-id", *workspace_id_);
    return r;
}

void ApiClient::remember_resume_point(ResumePoint point) const {
    std::lock_guard lk(shared_->resume_mu);
    // try_emplace leaves an existing point for the same recording untouched; to replace one,
    // remove it first or change it through lock_resume_points.
    shared_->resume.try_emplace(point.recordingId, point);
}

void ApiClient::remove_resume_point(std::string_view recording_id) const {
    std::lock_guard lk(shared_->resume_mu);
    shared_->resume.erase(std::string(recording_id));
}

std::optional<std::string> ApiClient::resumable_session(std::string_view recording_id, std::uint64_t byte_size,
                                                        std::string_view checksum) const {
    std::lock_guard lk(shared_->resume_mu);
    auto it = shared_->resume.find(std::string(recording_id));
    if (it == shared_->resume.end()) return std::nullopt;
    // A session fits only the exact audio it was opened for. If the size or checksum differs, the
    // point is dropped, so this lookup can change the table.
    if (it->second.byteSize == byte_size && it->second.checksum == checksum) return it->second.sessionId;
    shared_->resume.erase(it);
    return std::nullopt;
}

std::optional<ResumePoint> ApiClient::resume_point_for_client_id(std::string_view client_recording_id) const {
    std::lock_guard lk(shared_->resume_mu);
    // The table is keyed by recordingId, so finding a client id takes a full scan. The result is a
    // copy, which stays valid after the lock is released.
    for (const auto& [k, p] : shared_->resume)
        if (p.clientRecordingId && *p.clientRecordingId == client_recording_id) return p;
    return std::nullopt;
}

void ApiClient::forget_resume_point(std::string_view client_recording_id) const {
    std::lock_guard lk(shared_->resume_mu);
    // Erases every point with this client id; points without one are kept.
    std::erase_if(shared_->resume, [&](const auto& kv) {
        return kv.second.clientRecordingId && *kv.second.clientRecordingId == client_recording_id;
    });
}

// The mutex isn't recursive: while the returned lock lives, calling another resume-point method
// from the same thread, on any copy of the client, deadlocks. Keep it short-lived.
ResumeTableLock ApiClient::lock_resume_points() const { return ResumeTableLock(shared_->resume_mu, shared_->resume); }

// An HTTP error status still counts as a reply here; turning it into an ApiError is left to the
// read step.
std::expected<core::net::Response, ApiError> ApiClient::send(const core::net::Request& request) const {
    auto reply = transport().send(request);
    if (!reply) {
        // A request its caller gave up tells nothing about the network: the block state stays.
        if (request.stop_token().stop_requested()) return std::unexpected(ApiError::network(reply.error().display()));
        return std::unexpected(transport_error(reply.error()));
    }
    return std::move(*reply);
}

std::optional<std::uint64_t> parse_http_date_ms(std::string_view value) {
    for (char ch : value) {
        const auto b = static_cast<unsigned char>(ch);
        if (b != 0x09 && (b < 0x20 || b > 0x7E)) return std::nullopt;
    }
    std::vector<std::string> pieces;
    std::istringstream in{std::string(value)};
    for (std::string p; in >> p;) pieces.push_back(p);
    // "Sun, 06 Nov 1994 08:49:37 GMT" splits into six pieces. The weekday isn't compared with the
    // date, and the older HTTP date forms are refused.
    if (pieces.size() != 6 || pieces[5] != "GMT") return std::nullopt;
    static constexpr std::string_view months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    unsigned month = 0;
    for (unsigned i = 0; i < 12; ++i)
        if (pieces[2] == months[i]) month = i + 1;
    if (month == 0) return std::nullopt;
    auto u32 = [](const std::string& s) -> std::optional<std::uint32_t> {
        // Ten digits fit easily in 64 bits, so the sum can't wrap before the range check;
        // 4294967296 is then refused.
        if (s.empty() || s.size() > 10) return std::nullopt;
        std::uint64_t v = 0;
        for (char c : s) {
            if (c < '0' || c > '9') return std::nullopt;
            v = v * 10 + static_cast<unsigned>(c - '0');
        }
        if (v > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
        return static_cast<std::uint32_t>(v);
    };
    const auto day = u32(pieces[1]);
    const auto year = u32(pieces[3]);
    if (!day || !year) return std::nullopt;
    // The example becomes "1994-11-06T08:49:37Z"; the time piece goes in as it came, leaving its
    // check to parse_timestamp_ms.
    return parse_timestamp_ms(fmt::format("{:04}-{:02}-{:02}T{}Z", *year, month, *day, pieces[4]));
}

std::optional<std::uint64_t> ApiClient::note_server_time(const core::net::Headers& headers) const {
    const auto date = headers.get("date");
    // Without a readable date the offset learned earlier stays in place.
    if (!date) return std::nullopt;
    const auto server = parse_http_date_ms(*date);
    if (!server) return std::nullopt;
    const auto since = shared_->clock->system_now().time_since_epoch();
    const auto local_ms =
        std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
    // Positive when this PC is ahead: local 1000500 and server 1000000 give 500. The subtraction
    // is done in 128 bits and clamped, since an unsigned server time may not fit a signed 64-bit
    // value.
    const auto offset = static_cast<std::int64_t>(
        std::clamp<__int128>(static_cast<__int128>(local_ms) - static_cast<__int128>(*server),
                             std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()));
    std::lock_guard lk(shared_->clock_mu);
    shared_->clock_offset = offset;
    return server;
}

std::optional<std::int64_t> ApiClient::clock_offset_ms() const {
    std::lock_guard lk(shared_->clock_mu);
    return shared_->clock_offset;
}

}  // namespace velto::core::service
