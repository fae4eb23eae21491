#pragma once
// The bridge: the native side of the interface pages' service traffic. Pages never talk to the web
// service themselves; each request crosses to the application, which sends it with the signed-in
// session (relay.h) and answers with status, headers and a body or a response stream. The bridge
// is the state behind that traffic, one for the whole run: the HTTP client of relayed requests,
// the request-body pipes and response streams (pipes.h) under ids from one counter, the upload
// addresses the service handed out, the reachability record that decides the offline state, the
// page's time zone, and the cached note list of the offline search.
//
// Every operation here is short and synchronous: it takes one lock, changes one map and lets go.
// `bodies`, `streams`, `uploads`, the failure time and the time zone each have their own mutex,
// and no operation holds two of them; closing effects (ending queues, stop signals) happen after
// the lock is released. At most 32 body pipes and 32 response streams exist at a time.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/url/url.hpp>

#include "core/base/runtime.h"
#include "core/bridge/note_list.h"
#include "core/bridge/pipes.h"
#include "core/bridge/relay_tests.h"
#include "core/bridge/requests.h"
#include "core/net/http.h"
#include "core/store/read_store.h"

namespace velto::core::bridge {

inline constexpr std::size_t kMaxPipes = 32;
inline constexpr std::size_t kMaxUploads = 32;
inline constexpr std::chrono::seconds kOfflineWindow{20};
inline constexpr std::string_view kBridgeUserAgent = "velto-windows/0.1.0";

// The error of taking a body pipe that no pipe carries, or whose reader was taken before.
struct NoSuchPipe {};

struct BridgeOptions {
    // The pipes' and the reachability record's clock; the system clock when none.
    base::Clock* clock = nullptr;
    // Whether the system counts as offline (the offline watch); none: never.
    std::function<bool()> offline_check;
    // A client to send with instead of the one built from the shared client set-up (tests).
    std::shared_ptr<const net::Client> client;
};

class Bridge {
public:
    Bridge(boost::urls::url api_base, std::shared_ptr<store::ReadStore> store, BridgeOptions options = {});
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    const boost::urls::url& api_base() const { return api_base_; }
    std::chrono::milliseconds request_time_limit() const { return request_time_limit_; }
    const net::Client& client() const { return *client_; }
    const std::shared_ptr<store::ReadStore>& store() const { return store_; }
    NoteListCache& note_list() { return note_list_; }
    std::uint64_t answer_ceiling() const { return answer_ceiling_; }
    base::Clock& clock() const { return *clock_; }

    // Body pipes. ---------------------------------------------------------------------------------
    // A new pipe for a body of the announced size; nothing when 32 are busy (the id is used up).
    std::optional<std::uint64_t> open_body(std::uint64_t size);
    // Nothing without an id; the pipe's reader, once; NoSuchPipe otherwise. The pipe stays listed so
    // that the page goes on writing into it (a pipe whose body had ended already is let go).
    std::expected<std::optional<BodyReader>, NoSuchPipe> take_body(std::optional<std::uint64_t> id);
    // One piece from the page, waiting while four are queued; the empty piece ends the body. Fails
    // when no pipe carries the id (closed, evicted, ended) or the pipe is cut off while waiting.
    std::expected<void, std::string> write_body(std::uint64_t id, std::string piece);

    // Response streams. ---------------------------------------------------------------------------
    // Keeps the stream under a new id; the 33rd open stream closes the one with the smallest id.
    std::uint64_t open_stream(std::shared_ptr<StreamPipe> stream);
    std::shared_ptr<StreamPipe> find_stream(std::uint64_t id) const;

    // Closes the body pipe or stream with the id; an unknown id changes nothing.
    void close_pipe(std::uint64_t id);
    // Closes every pipe and forgets every upload address and the cached note list (sign-out, an
    // account gone).
    void close_all();

    // Upload addresses. ---------------------------------------------------------------------------
    void remember_upload(std::string address, UploadAddress upload);
    // True for the method "PUT" exactly and an address held byte for byte.
    bool is_known_upload(std::string_view method, std::string_view address) const;
    std::optional<UploadAddress> upload(std::string_view address) const;
    void forget_upload(std::string_view address);

    // Reachability. -------------------------------------------------------------------------------
    // False records the failure time; true clears it and drops the cached note list.
    void note_reachability(bool reached);
    // A failure less than 20 s ago (or one that lies later than now), or the offline check says so.
    bool is_offline() const;
    // Only the offline check.
    bool offline_check() const { return offline_check_ && offline_check_(); }

    // The page's time zone. -----------------------------------------------------------------------
    // Keeps the trimmed value of the first "x-mirt-timezone" header when it is 1 to 64 ASCII letters,
    // digits, '+', '-', '/' or '_'.
    void note_time_zone(const HeaderList& headers);
    std::optional<std::string> time_zone() const;

    // A relayed request on the bridge's client: the method (GET when it is not a method token), the
    // bearer token (secret), the page headers of the allow-list in page order, and the body.
    net::Request build_request(std::string_view token, std::string_view method, const boost::urls::url& target,
                               const HeaderList& page_headers, std::optional<std::string> body) const;

    // Test-only: the number of open body pipes and streams.
    std::pair<std::size_t, std::size_t> pipe_counts() const;

private:
    struct BodyPipe {
        std::shared_ptr<PieceQueue> sender;
        std::shared_ptr<std::atomic<bool>> closed;
        base::Clock::steady_time touched_at;
        std::optional<BodyReader> reader;
        // The page wrote its end before a request took the reader: the pieces and the end wait here.
        bool ended = false;
    };
    static void cut_off(BodyPipe& pipe);

    boost::urls::url api_base_;
    std::chrono::milliseconds request_time_limit_{30'000};
    std::shared_ptr<const net::Client> client_;
    std::shared_ptr<store::ReadStore> store_;
    base::Clock* clock_;
    std::function<bool()> offline_check_;

    mutable std::mutex failure_mu_;
    std::optional<base::Clock::steady_time> last_failure_;
    mutable std::mutex streams_mu_;
    std::map<std::uint64_t, std::shared_ptr<StreamPipe>> streams_;
    std::atomic<std::uint64_t> next_pipe_id_{1};
    mutable std::mutex bodies_mu_;
    std::map<std::uint64_t, BodyPipe> bodies_;
    mutable std::mutex uploads_mu_;
    std::map<std::string, UploadAddress, std::less<>> uploads_;
    NoteListCache note_list_;
    std::uint64_t answer_ceiling_ = 67'108'864;
    mutable std::mutex time_zone_mu_;
    std::optional<std::string> time_zone_;
};

}  // namespace velto::core::bridge
