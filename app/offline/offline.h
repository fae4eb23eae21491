#pragma once
// Whether the web service can be reached, for the person signed in: one process-wide record that
// service calls report into (a failure's text, or that an answer came), read by the status
// answer and the sign-out question. The record sits behind its own lock, held only for its own
// reads and writes; the time of the next probe is kept beside it without the lock.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace velto::app::offline {

// A copy for the status answer: the retry time only while offline.
struct OfflineSnapshot {
    bool offline = false;
    std::uint64_t retry_at_ms = 0;
    std::optional<std::string> detail;
    bool operator==(const OfflineSnapshot&) const = default;
};

struct OfflineState {
    // Whose state this is: the user id signed in when it was marked, "" for nobody.
    std::optional<std::string> key;
    std::optional<std::string> detail;
    std::uint64_t generation = 0;
    std::uint32_t attempts = 0;
    bool offline = false;
    bool watching = false;
};

// What marking the service unreachable found: whether a watch runs already, else the generation
// the new watch serves.
struct Marked {
    bool watch_runs = false;
    std::uint64_t generation = 0;
    bool was_offline = false;
};

class OfflineRecord {
public:
    // Under the lock: resets the record for another key, marks it offline with the detail and
    // claims the watch when none runs.
    Marked mark_unreachable(std::string_view key, std::string_view detail);
    OfflineSnapshot snapshot() const;

    template <class F>
    auto with(F&& f) {
        std::lock_guard lk(mu_);
        return f(state_);
    }
    std::atomic<std::uint64_t>& retry_at_ms() { return retry_at_ms_; }

private:
    mutable std::mutex mu_;
    OfflineState state_;
    std::atomic<std::uint64_t> retry_at_ms_{0};
};

// The reset of step one: key and detail gone, not offline, no watch, no attempts, a new generation.
void reset(OfflineState& state);

// The process's record.
OfflineRecord& record();

}  // namespace velto::app::offline
