#include "core/meeting/claims.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <utility>

namespace velto::core::meeting {
namespace {

// The ids some task has in hand, in the order they were claimed, each at most once.
struct RecordingClaims {
    std::mutex mu;
    std::condition_variable released;
    std::vector<std::string> ids;
};

RecordingClaims& recording_claims() {
    // Kept to the end of the process: a task still running at exit may release its claim.
    static RecordingClaims* c = new RecordingClaims;
    return *c;
}

}  // namespace

RecordingClaim& RecordingClaim::operator=(RecordingClaim&& other) noexcept {
    if (this != &other) {
        if (held_) release_recording(id_);
        id_ = std::move(other.id_);
        held_ = std::exchange(other.held_, false);
    }
    return *this;
}

RecordingClaim::~RecordingClaim() {
    if (held_) release_recording(id_);
}

std::optional<RecordingClaim> claim_recording(std::string_view id) {
    return claim_recording_within(id, std::chrono::milliseconds(0));
}

std::optional<RecordingClaim> claim_recording_within(std::string_view id, std::chrono::milliseconds wait) {
    auto& c = recording_claims();
    std::unique_lock lk(c.mu);
    if (!c.released.wait_for(lk, wait, [&] { return std::ranges::find(c.ids, id) == c.ids.end(); }))
        return std::nullopt;
    c.ids.emplace_back(id);
    return RecordingClaim(std::string(id));
}

void release_recording(std::string_view id) {
    auto& c = recording_claims();
    {
        std::lock_guard lk(c.mu);
        std::erase(c.ids, id);
    }
    c.released.notify_all();
}

std::vector<std::string> claimed_recordings() {
    auto& c = recording_claims();
    std::lock_guard lk(c.mu);
    return c.ids;
}

}  // namespace velto::core::meeting
