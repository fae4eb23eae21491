/*
 * Sends one GET of a sync pass and sorts the answer into what the pass does next. fetch_path
 * waits, checks that the store still has the same owner and that the pass may go on, then hands
 * over to the bridge. An outcome of kind Stop carries the reason that ends the pass; the other
 * kinds concern this one path and let the pass continue. The check made by may_continue remembers
 * its metered reading between requests, so the caller passes the same one each time.
 */
#include "core/sync/fetch.h"

#include <fmt/format.h>

#include "core/bridge/copy_fetch.h"
#include "core/bridge/copy_keys.h"
#include "core/bridge/lock_marks.h"

namespace velto::core::sync {
namespace {

constexpr std::chrono::seconds kMeteredReadingLasts{30};

FetchOutcome stop(SyncOutcome::Kind kind) { return {FetchOutcome::Kind::Stop, {}, SyncOutcome::of(kind)}; }
FetchOutcome plain(FetchOutcome::Kind kind) { return {kind, {}, {}}; }

class ContinueCheck {
public:
    ContinueCheck(std::string owner, std::function<std::optional<std::string>()> signed_in,
                  std::function<bool()> metered, base::Clock& clock)
        : owner_(std::move(owner)),
          signed_in_(std::move(signed_in)),
          metered_(std::move(metered)),
          clock_(clock),
          read_at_(clock.steady_now()) {}

    // The person is asked for on every call, so a change of account stops the very next request;
    // only the metered answer is cached.
    bool operator()() {
        const auto person = signed_in_();
        if (!person || *person != owner_) return false;
        const auto now = clock_.steady_now();
        {
            std::lock_guard lock(mu_);
            // With a reading taken at 100 s, a call at 129 s uses the cache and one at 130 s reads
            // again. A clock value before read_at_ also leads to a fresh reading.
            if (now >= read_at_ && now - read_at_ < kMeteredReadingLasts) return !metered_value_;
        }
        // The reading may block; the lock is not held across it.
        const bool metered = metered_();
        std::lock_guard lock(mu_);
        metered_value_ = metered;
        // This time was taken before metered_() ran, so a slow reading uses up part of its own 30
        // s.
        read_at_ = now;
        return !metered;
    }

private:
    std::string owner_;
    std::function<std::optional<std::string>()> signed_in_;
    std::function<bool()> metered_;
    base::Clock& clock_;
    std::mutex mu_;
    base::Clock::steady_time read_at_;
    bool metered_value_ = false;
};

}  // namespace

std::string SyncOutcome::debug_text() const {
    switch (kind) {
        case Kind::Done: return fmt::format("Done {{ notes: {}, read: {} }}", notes, read);
        case Kind::Offline: return "Offline";
        case Kind::RateLimited: return "RateLimited";
        case Kind::SessionOver: return "SessionOver";
        case Kind::Stopped: return "Stopped";
    }
    return "Stopped";
}

MayContinue may_continue(std::string owner, std::function<std::optional<std::string>()> signed_in,
                         std::function<bool()> metered, base::Clock& clock) {
    // std::function needs a copyable target, which the mutex keeps ContinueCheck from being.
    // Through the shared pointer, copies of the returned function also share one cache.
    auto check = std::make_shared<ContinueCheck>(std::move(owner), std::move(signed_in), std::move(metered), clock);
    return [check] { return (*check)(); };
}

FetchOutcome fetch_path(bridge::Bridge& bridge, base::Runtime& runtime, std::string_view owner, std::string_view token,
                        std::string_view path, const SyncConfig& config, const MayContinue& may_go_on) {
    (void)runtime.clock().sleep_for(config.pause);
    // Checked after the pause, so that a change of owner during the wait is seen before anything
    // is sent.
    const auto store = bridge.store();
    if (!store || store->owner() != owner) return stop(SyncOutcome::Kind::Stopped);
    if (!may_go_on()) return stop(SyncOutcome::Kind::Stopped);
    const auto language = config.language ? std::optional<std::string_view>(*config.language) : std::nullopt;
    auto answer = bridge::fetch_for_copy(bridge, runtime, owner, token, path, language);
    if (!answer) {
        switch (answer.error()) {
            case bridge::CopyFetchFailure::Offline: return stop(SyncOutcome::Kind::Offline);
            case bridge::CopyFetchFailure::Refused: return plain(FetchOutcome::Kind::Failed);
            case bridge::CopyFetchFailure::Unreadable: return plain(FetchOutcome::Kind::Unreadable);
        }
    }
    const auto status = answer->status;
    if (status >= 200 && status <= 299) return {FetchOutcome::Kind::Fetched, std::move(answer->body), {}};
    if (status == 401) return stop(SyncOutcome::Kind::SessionOver);
    if (status == 429) return stop(SyncOutcome::Kind::RateLimited);
    // The remaining answers are judged by status and body together; one that neither test
    // recognises is Failed, which does not end the pass.
    if (bridge::is_note_locked_answer(status, answer->body))
        return {FetchOutcome::Kind::Locked, std::move(answer->body), {}};
    if (bridge::is_note_gone_answer(status, answer->body)) return plain(FetchOutcome::Kind::Gone);
    return plain(FetchOutcome::Kind::Failed);
}

}  // namespace velto::core::sync
