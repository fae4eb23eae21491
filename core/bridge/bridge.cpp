/*
 * Holds the bridge's shared state in small maps, each behind its own mutex, and builds the
 * requests sent to the service. A body travels from open_body, which lists a queue and its reader,
 * to take_body, which hands the reader to a request once, while write_body feeds the queue until
 * an empty piece ends it. Streams share the id counter with bodies, so close_pipe can serve both
 * from one number. Methods that need a second lock, or that may wait on a queue, let go of the
 * first lock beforehand. The failure time kept by note_reachability decides is_offline together
 * with the outside check.
 */
#include "core/bridge/bridge.h"

#include <algorithm>

#include "core/base/ascii.h"
#include "core/base/log.h"
#include "core/base/panic.h"
#include "core/base/url.h"
#include "core/bridge/copy_keys.h"
#include "core/bridge/offline_copies.h"
#include "core/net/http_client.h"

namespace velto::core::bridge {
namespace {

constexpr std::size_t kLongestTimeZone = 64;

// These characters include no space, control character or separator, so a kept zone can later be
// sent as a header value as it stands.
bool time_zone_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
           c == '/' || c == '_';
}

// The identity headers go to the service only, never to an upload address of a storage host.
std::shared_ptr<const net::Client> bridge_client(const boost::urls::url& api_base) {
    auto built = net::builder(std::string(kBridgeUserAgent))
                     .default_headers(net::client_headers())
                     .home_only_headers(base::url_origin(api_base), net::home_only_header_names())
                     .build();
    if (!built) base::panic("bridge: the HTTP client could not be built");
    return *built;
}

}  // namespace

// The client is built from the member api_base_, because the parameter has been moved from by
// then; api_base_ must therefore stay declared before client_. The clock is held as a bare pointer
// and must outlive the bridge.
Bridge::Bridge(boost::urls::url api_base, std::shared_ptr<store::ReadStore> store, BridgeOptions options)
    : api_base_(std::move(api_base)),
      client_(options.client ? std::move(options.client) : bridge_client(api_base_)),
      store_(std::move(store)),
      clock_(options.clock ? options.clock : &base::system_clock()),
      offline_check_(std::move(options.offline_check)) {}

// Callers first move the pipe out of bodies_ under the lock and call this after releasing it, so
// no other call can find the pipe while it is being ended.
void Bridge::cut_off(BodyPipe& pipe) {
    // The flag first: a reader that sees its queue end then knows the body was cut off.
    pipe.closed->store(true);
    pipe.sender->close();
    pipe.reader.reset();
}

std::optional<std::uint64_t> Bridge::open_body(std::uint64_t size) {
    // Read before the lock is taken, so a write on another thread may stamp a pipe later than this
    // value; the idle time below counts that as zero.
    const auto now = clock_->steady_now();
    const std::uint64_t id = next_pipe_id_.fetch_add(1);
    auto queue = std::make_shared<PieceQueue>(kPipePieces);
    auto closed = std::make_shared<std::atomic<bool>>(false);
    // The reader shares the queue and the closed flag with the pipe entry, which is how cut_off
    // reaches a reader that a request already owns.
    BodyReader reader{queue, closed, std::make_shared<Notifier>(), size};

    std::optional<BodyPipe> given_up;
    {
        std::lock_guard lk(bodies_mu_);
        if (bodies_.size() >= kMaxPipes) {
            // The first candidate in id order is the smallest id.
            auto chosen = std::find_if(bodies_.begin(), bodies_.end(), [&](const auto& entry) {
                const auto& pipe = entry.second;
                const auto idle = pipe.touched_at > now
                                      ? std::chrono::seconds(0)
                                      : std::chrono::duration_cast<std::chrono::seconds>(now - pipe.touched_at);
                // A pipe whose reader no request has taken may go at once. One that is being sent
                // goes only when the page has written nothing for kPieceWait, so a live upload is
                // not broken to make room.
                return pipe.reader.has_value() || idle >= kPieceWait;
            });
            if (chosen == bodies_.end()) {
                base::log_warn(kBridgeLog, "bridge: {} bodies are being sent; a new one is refused", kMaxPipes);
                return std::nullopt;
            }
            // Moved out rather than closed here, so that the queue is ended after the lock is
            // released.
            given_up = std::move(chosen->second);
            bodies_.erase(chosen);
        }
        bodies_.emplace(id, BodyPipe{queue, closed, now, std::move(reader), false});
    }
    if (given_up) cut_off(*given_up);
    return id;
}

// A missing id is a success with no reader, meaning a request without a body; an id that cannot be
// served is an error. The caller has to keep the two apart.
std::expected<std::optional<BodyReader>, NoSuchPipe> Bridge::take_body(std::optional<std::uint64_t> id) {
    if (!id) return std::optional<BodyReader>();
    std::lock_guard lk(bodies_mu_);
    auto it = bodies_.find(*id);
    if (it == bodies_.end() || !it->second.reader) return std::unexpected(NoSuchPipe{});
    BodyReader reader = std::move(*it->second.reader);
    // Moving from the reader leaves the optional engaged, so it must be reset; otherwise a second
    // request could take an emptied reader, and open_body would count the pipe as not taken.
    it->second.reader.reset();
    // A body that ended before its request came has nothing more to wait for.
    if (it->second.ended) bodies_.erase(it);
    return std::optional<BodyReader>(std::move(reader));
}

std::expected<void, std::string> Bridge::write_body(std::uint64_t id, std::string piece) {
    std::shared_ptr<PieceQueue> sender;
    {
        std::lock_guard lk(bodies_mu_);
        auto it = bodies_.find(id);
        if (it == bodies_.end() || it->second.ended) return std::unexpected(std::string("no such body"));
        it->second.touched_at = clock_->steady_now();
        // The shared pointer keeps the queue alive if the entry is erased by close_pipe or
        // open_body while this call is still waiting to send.
        sender = it->second.sender;
        if (piece.empty()) {
            // The end. A reader that no request has taken yet keeps the pieces and the end until
            // one takes it (or the pipe is given up for a new one).
            if (it->second.reader)
                it->second.ended = true;
            else
                bodies_.erase(it);
            sender->close();
            return {};
        }
    }
    // Runs without the lock, since a full queue makes it wait; holding bodies_mu_ here would stall
    // every other body call, including the close_pipe that could end the wait.
    if (!sender->send_waiting(std::move(piece))) return std::unexpected(std::string("no such body"));
    return {};
}

std::uint64_t Bridge::open_stream(std::shared_ptr<StreamPipe> stream) {
    const std::uint64_t id = next_pipe_id_.fetch_add(1);
    std::optional<std::uint64_t> oldest;
    {
        std::lock_guard lk(streams_mu_);
        streams_.emplace(id, std::move(stream));
        // Ids only grow, so the first key of the ordered map is the stream whose id was given out
        // first. With 32 streams open, adding one makes 33 and selects that key.
        if (streams_.size() > kMaxPipes) oldest = streams_.begin()->first;
    }
    // close_pipe locks streams_mu_ itself, and the mutex is not recursive, so this call has to
    // come after the block above.
    if (oldest) close_pipe(*oldest);
    return id;
}

std::shared_ptr<StreamPipe> Bridge::find_stream(std::uint64_t id) const {
    std::lock_guard lk(streams_mu_);
    auto it = streams_.find(id);
    return it == streams_.end() ? nullptr : it->second;
}

// One counter numbers both kinds, so an id is in at most one of the maps and both can simply be
// tried. Each entry is erased under its lock and ended after it, which also makes a second call
// with the same id harmless.
void Bridge::close_pipe(std::uint64_t id) {
    std::optional<BodyPipe> body;
    {
        std::lock_guard lk(bodies_mu_);
        if (auto it = bodies_.find(id); it != bodies_.end()) {
            body = std::move(it->second);
            bodies_.erase(it);
        }
    }
    if (body) cut_off(*body);
    std::shared_ptr<StreamPipe> stream;
    {
        std::lock_guard lk(streams_mu_);
        if (auto it = streams_.find(id); it != streams_.end()) {
            stream = std::move(it->second);
            streams_.erase(it);
        }
    }
    if (stream) stream->stop();
}

void Bridge::close_all() {
    // The ids are copied first because close_pipe takes the same locks and erases from the same
    // maps, which would deadlock or invalidate a loop running over them directly.
    std::vector<std::uint64_t> stream_ids;
    std::vector<std::uint64_t> body_ids;
    {
        std::lock_guard lk(streams_mu_);
        for (const auto& [id, _] : streams_) stream_ids.push_back(id);
    }
    {
        std::lock_guard lk(bodies_mu_);
        for (const auto& [id, _] : bodies_) body_ids.push_back(id);
    }
    for (const auto id : stream_ids) close_pipe(id);
    for (const auto id : body_ids) close_pipe(id);
    {
        std::lock_guard lk(uploads_mu_);
        uploads_.clear();
    }
    note_list_.drop();
}

void Bridge::remember_upload(std::string address, UploadAddress upload) {
    std::lock_guard lk(uploads_mu_);
    // Noting an address again replaces its entry and does not grow the map, so only a new address
    // can push another out.
    uploads_.insert_or_assign(std::move(address), std::move(upload));
    if (uploads_.size() > kMaxUploads) {
        // The map is ordered by address, not by age, so the oldest entry takes a full scan of at
        // most 33 entries.
        auto oldest = uploads_.begin();
        for (auto it = uploads_.begin(); it != uploads_.end(); ++it)
            if (it->second.noted_at < oldest->second.noted_at) oldest = it;
        uploads_.erase(oldest);
    }
}

bool Bridge::is_known_upload(std::string_view method, std::string_view address) const {
    if (method != "PUT") return false;
    std::lock_guard lk(uploads_mu_);
    return uploads_.find(address) != uploads_.end();
}

// Returns a copy, so the caller can go on using it after another thread forgets or replaces the
// address.
std::optional<UploadAddress> Bridge::upload(std::string_view address) const {
    std::lock_guard lk(uploads_mu_);
    auto it = uploads_.find(address);
    if (it == uploads_.end()) return std::nullopt;
    return it->second;
}

void Bridge::forget_upload(std::string_view address) {
    std::lock_guard lk(uploads_mu_);
    if (auto it = uploads_.find(address); it != uploads_.end()) uploads_.erase(it);
}

void Bridge::note_reachability(bool reached) {
    {
        std::lock_guard lk(failure_mu_);
        if (reached)
            last_failure_.reset();
        else
            last_failure_ = clock_->steady_now();
    }
    if (reached) note_list_.drop();
}

bool Bridge::is_offline() const {
    // Called before the lock is taken, so the outside callback never runs while failure_mu_ is
    // held by this call.
    if (offline_check()) return true;
    std::lock_guard lk(failure_mu_);
    if (!last_failure_) return false;
    const auto now = clock_->steady_now();
    if (*last_failure_ > now) return true;
    // The cast drops fractions: 19.9 s after a failure counts as 19 and is still offline, while
    // 20.0 s is not.
    return std::chrono::duration_cast<std::chrono::seconds>(now - *last_failure_) < kOfflineWindow;
}

void Bridge::note_time_zone(const HeaderList& headers) {
    const auto value = find_header(headers, "x-mirt-timezone");
    if (!value) return;
    const auto zone = base::trim_ascii(*value);
    // A value that fails leaves the earlier zone in place. "Europe/Berlin" passes; "Europe/New
    // Town" fails on its space.
    if (zone.empty() || zone.size() > kLongestTimeZone || !std::all_of(zone.begin(), zone.end(), time_zone_char))
        return;
    std::lock_guard lk(time_zone_mu_);
    time_zone_ = std::string(zone);
}

std::optional<std::string> Bridge::time_zone() const {
    std::lock_guard lk(time_zone_mu_);
    return time_zone_;
}

net::Request Bridge::build_request(std::string_view token, std::string_view method, const boost::urls::url& target,
                                   const HeaderList& page_headers, std::optional<std::string> body) const {
    // An empty method or one such as "GE T" is no token, and the request is then made as a GET.
    const bool token_method = !method.empty() && std::all_of(method.begin(), method.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
    });
    net::Request request(token_method ? std::string(method) : std::string("GET"), std::string(target.buffer()));
    request.header("authorization", fmt::format("Bearer {}", token), net::Secrecy::Secret);
    for (const auto& [name, value] : page_headers)
        if (is_passed_header(name)) request.header(name, value);
    // A request that already failed to build gets no body; its error stays on it for the caller to
    // check through build_error, as fetch_for_copy does.
    if (body && !request.build_error()) request.body(std::move(*body));
    return request;
}

// The two locks are taken one after the other, so under traffic the counts may belong to slightly
// different moments.
std::pair<std::size_t, std::size_t> Bridge::pipe_counts() const {
    std::size_t bodies = 0;
    {
        std::lock_guard lk(bodies_mu_);
        bodies = bodies_.size();
    }
    std::lock_guard lk(streams_mu_);
    return {bodies, streams_.size()};
}

}  // namespace velto::core::bridge
