#pragma once
// The usage client: the run's one queue of usage events in memory and the batches it sends to the
// service's POST /v1/events. Nothing of the queue is ever written to disk.
//
// Locks: one mutex (the queue lock) guards the queue and its generation; it is held only to append,
// trim, copy a batch, remove sent events and clear, never across a request. The sending flag is an
// atomic exchange: one pass sends at a time, a second one ends at once.
// Time limits: 20 s per request (connecting 15 s of it); a pass given a stop token gives up its
// request within about a second once the token is asked to stop.
//
//     UsageClient client(api_base, "1.0.4");
//     client.record("app_opened", {{"cold", true}}, event_timestamp(now), Enabled::Yes);
//     client.send_queued(token);
#include <boost/url/url_view.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/base/stop.h"
#include "core/net/http.h"
#include "core/usage/event.h"

namespace velto::core::usage {

inline constexpr std::size_t kQueueLimit = 500;
inline constexpr std::size_t kBatchSize = 200;
// A queue this long asks for a pass at once.
inline constexpr std::size_t kBatchReady = 20;
inline constexpr std::chrono::seconds kUsageRequestTimeout{20};

// Whether usage is on for this recording.
enum class Enabled : bool { No, Yes };

struct Recorded {
    bool batch_ready = false;
};
struct Off {};
using RecordResult = std::variant<Recorded, UsageRefusal, Off>;

struct Sent {
    std::size_t count = 0;
    std::optional<std::uint64_t> accepted;
};
struct Dropped {
    std::size_t count = 0;
    int status = 0;
};
struct Kept {
    std::size_t count = 0;
};
using SendOutcome = std::variant<Sent, Dropped, Kept>;

// How a batch's answer reads: a transport failure (no status) or 408, 429 and 5xx keep the batch;
// any other non-2xx status drops it; a 2xx sends it, with the "accepted" count when the body has one.
SendOutcome classify(std::size_t count, std::optional<int> status, std::string_view body);

struct UsageClientOptions {
    // Trust these authorities instead of the system's (tests against a loopback TLS service).
    std::optional<std::string> ca_file;
    platform::RandomSource* random = nullptr;  // the system's when none
};

class UsageClient {
public:
    // For the service's base address (the path "/v1/events" replaces any path of it) and the
    // application's own version text. A base that is not an absolute address is a broken program.
    UsageClient(std::string_view api_base, std::string app_version, UsageClientOptions options = {});

    // Filters and queues one event (the oldest go beyond 500). With usage off the queue is emptied
    // and nothing is kept. Never does input or output.
    RecordResult record(std::string_view name, std::span<const UsageProperty> properties, std::string timestamp,
                        Enabled enabled);
    RecordResult record(std::string_view name, std::initializer_list<UsageProperty> properties, std::string timestamp,
                        Enabled enabled) {
        return record(name, std::span<const UsageProperty>(properties.begin(), properties.size()), std::move(timestamp),
                      enabled);
    }
    // Empties the queue; a pass that runs stops at its next batch.
    void clear();

    // Sends the queue in batches of 200 with the bearer token until it is empty, an answer says to
    // wait, the queue was cleared meanwhile, or the stop token asks to give up. Ends at once when
    // another pass runs. Blocks: run it on the blocking pool. Gives the last batch's outcome (none
    // when no batch went, or the pass was given up).
    std::optional<SendOutcome> send_queued(std::string_view token, core::base::StopToken stop = {});

    // The events queued now, in order (for the tests and the benchmark).
    std::vector<UsageEvent> queued() const;
    std::size_t queued_count() const;
    const std::string& events_address() const { return events_url_; }
    const RunIds& run_ids() const { return *run_; }
    bool sending() const { return sending_.load(); }

private:
    // One request; the outcome of the batch.
    SendOutcome send_batch(const std::vector<UsageEvent>& batch, std::string_view token,
                           core::base::StopToken stop) const;

    std::string events_url_;
    std::shared_ptr<const core::net::Client> http_;
    std::shared_ptr<const RunIds> run_;
    platform::RandomSource* random_;

    mutable std::mutex queue_mu_;
    std::deque<UsageEvent> queue_;
    std::uint64_t generation_ = 0;
    std::atomic<bool> sending_{false};
};

}  // namespace velto::core::usage
