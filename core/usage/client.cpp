/*
 * Holds usage events in a bounded queue in memory and posts them as JSON batches. record() has
 * build_event filter an event and then appends it; send_queued() copies a batch from the front,
 * sends it with the lock released, and lets classify() decide whether those events leave the queue
 * or wait. clear() also raises the generation, which is how a running pass learns that the queue
 * it started on is gone.
 */
#include "core/usage/client.h"

#include <algorithm>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <unordered_set>

#include "core/base/log.h"
#include "core/base/stop.h"
#include "core/base/url.h"
#include "core/net/http_client.h"
#include "core/service/client.h"
#include "platform/json_limits.h"

namespace velto::core::usage {
namespace {

constexpr std::string_view kTarget = "velto_core::usage";

std::string events_url_of(std::string_view api_base) {
    auto base = core::base::parse_absolute_url(api_base);
    if (!base) std::abort();  // the set-up step only hands over addresses it parsed
    boost::urls::url u = *base;
    u.set_encoded_path("/v1/events");
    u.remove_query();
    u.remove_fragment();
    return std::string(u.buffer());
}

// Gives none for an answer without a usable count, which still counts as sent. The nesting check
// comes before the parse; malformed JSON gives a discarded value instead of an exception and fails
// the object test. 12 is read as 12, while -1, 12.0 and "12" give none.
std::optional<std::uint64_t> accepted_count(std::string_view body) {
    if (!platform::json_nesting_within(body)) return std::nullopt;
    const auto json = nlohmann::json::parse(body, nullptr, false);
    if (!json.is_object()) return std::nullopt;
    const auto it = json.find("accepted");
    if (it == json.end()) return std::nullopt;
    if (it->is_number_unsigned()) return it->get<std::uint64_t>();
    if (it->is_number_integer() && it->get<std::int64_t>() >= 0)
        return static_cast<std::uint64_t>(it->get<std::int64_t>());
    return std::nullopt;
}

void log_outcome(const SendOutcome& outcome) {
    if (const auto* sent = std::get_if<Sent>(&outcome)) {
        if (sent->accepted)
            core::base::log_info(kTarget, "usage: sent {}, server accepted {}", sent->count, *sent->accepted);
        else
            core::base::log_info(kTarget, "usage: sent {}, server accepted ? (no count in its answer)", sent->count);
    } else if (const auto* dropped = std::get_if<Dropped>(&outcome)) {
        core::base::log_info(kTarget, "usage: {} dropped, the server refused them ({})", dropped->count,
                             dropped->status);
    } else {
        core::base::log_info(kTarget, "usage: {} kept for the next try (no answer, or the server is busy)",
                             std::get<Kept>(outcome).count);
    }
}

}  // namespace

SendOutcome classify(std::size_t count, std::optional<int> status, std::string_view body) {
    if (!status) return Kept{count};
    const int s = *status;
    if (s >= 200 && s <= 299) return Sent{count, accepted_count(body)};
    // These statuses may pass with time, so the events wait. A 400 falls through to Dropped, as
    // otherwise the same batch would stay at the front and hold up the events behind it.
    if (s == 408 || s == 429 || (s >= 500 && s <= 599)) return Kept{count};
    return Dropped{count, s};
}

// The random source is held as a plain pointer, so one given in the options must outlive the
// client. The initializer list runs events_url_of first, which ends the program on a bad base, so
// the body can dereference its own parse unchecked.
UsageClient::UsageClient(std::string_view api_base, std::string app_version, UsageClientOptions options)
    : events_url_(events_url_of(api_base)), random_(options.random ? options.random : &platform::system_random()) {
    const auto base = core::base::parse_absolute_url(api_base);
    const std::string origin = core::base::url_origin(*base);
    // No default headers: the device's identity never goes with usage events.
    auto b = core::net::builder("velto-windows/" + app_version);
    // The origin is captured by copy because the policy is used long after this constructor's
    // locals are gone.
    b.redirect_policy([origin](const std::vector<boost::urls::url>& visited, const boost::urls::url& next) {
        return core::service::redirect_policy(origin, visited, next);
    });
    if (options.ca_file) b.ca_file(*options.ca_file);
    auto http = b.build();
    if (!http) std::abort();
    http_ = *http;
    // Moves the version text away, so this must stay after the user agent above has used it.
    run_ = RunIds::make(std::move(app_version), *random_);
}

RecordResult UsageClient::record(std::string_view name, std::span<const UsageProperty> properties,
                                 std::string timestamp, Enabled enabled) {
    if (enabled == Enabled::No) {
        clear();
        return Off{};
    }
    // Filtering and making the id happen before the lock is taken, and a refused event never
    // touches the queue.
    auto event = build_event(name, properties, std::move(timestamp), run_, *random_);
    if (!event) return event.error();
    std::lock_guard lk(queue_mu_);
    // Append first, then trim: at 500 events the new one makes 501 and the oldest goes.
    queue_.push_back(std::move(*event));
    while (queue_.size() > kQueueLimit) queue_.pop_front();
    return Recorded{queue_.size() >= kBatchReady};
}

void UsageClient::clear() {
    std::lock_guard lk(queue_mu_);
    queue_.clear();
    ++generation_;
}

std::vector<UsageEvent> UsageClient::queued() const {
    std::lock_guard lk(queue_mu_);
    return {queue_.begin(), queue_.end()};
}

std::size_t UsageClient::queued_count() const {
    std::lock_guard lk(queue_mu_);
    return queue_.size();
}

SendOutcome UsageClient::send_batch(const std::vector<UsageEvent>& batch, std::string_view token,
                                    core::base::StopToken stop) const {
    std::string body = "{\"events\":[";
    for (std::size_t i = 0; i < batch.size(); ++i) {
        if (i) body.push_back(',');
        body += batch[i].to_json();
    }
    body += "]}";
    core::net::Request request("POST", events_url_);
    request.header("authorization", "Bearer " + std::string(token), core::net::Secrecy::Secret);
    request.header("content-type", "application/json");
    request.body(std::move(body));
    request.timeout(kUsageRequestTimeout);
    request.stop_when(std::move(stop));
    const auto answer = http_->send(request);
    if (!answer) return classify(batch.size(), std::nullopt, {});
    return classify(batch.size(), answer->status, answer->body);
}

std::optional<SendOutcome> UsageClient::send_queued(std::string_view token, core::base::StopToken stop) {
    // Only the pass that turned the flag from false to true gets past this line and builds the
    // guard below, so a refused second pass can't lower the flag of the running one.
    if (sending_.exchange(true)) return std::nullopt;
    struct Lower {
        std::atomic<bool>& flag;
        ~Lower() { flag.store(false); }
    } lower{sending_};

    std::uint64_t generation = 0;
    {
        std::lock_guard lk(queue_mu_);
        generation = generation_;
    }
    std::optional<SendOutcome> last;
    while (!stop.stop_requested()) {
        std::vector<UsageEvent> batch;
        {
            std::lock_guard lk(queue_mu_);
            // A clear during the last request shows here. Events recorded after that clear wait
            // for another pass.
            if (generation_ != generation) break;
            const auto n = std::min(queue_.size(), kBatchSize);
            batch.assign(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(n));
        }
        if (batch.empty()) break;
        // The ids are views into the batch's strings, so the batch must stay unchanged until the
        // removal below.
        std::unordered_set<std::string_view> ids;
        for (const auto& e : batch) ids.insert(e.event_id);

        const auto outcome = send_batch(batch, token, stop);
        // A pass given up by its caller's time limit leaves its batch queued and says nothing.
        if (stop.stop_requested()) break;
        log_outcome(outcome);
        last = outcome;
        // Going on would copy the same front events and send them again at once.
        if (std::holds_alternative<Kept>(outcome)) break;
        std::lock_guard lk(queue_mu_);
        // Removal goes by id, not by count: while the request ran, record() may have trimmed
        // events from the front, and counting off 200 would then take unsent ones.
        std::erase_if(queue_, [&](const UsageEvent& e) { return ids.contains(e.event_id); });
    }
    return last;
}

}  // namespace velto::core::usage
