#pragma once
// The recordings some task has in hand. Every task that opens, writes, uploads, splits, moves or
// removes a recording's files claims its id first and leaves the recording alone when the claim is
// refused; only a person's own Try again waits for one, briefly. A claim lasts exactly as long as its guard: dropping
// the guard releases it, on every path. The list is process-wide, behind one lock held only to search, append or
// remove.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velto::core::meeting {

class RecordingClaim {
public:
    explicit RecordingClaim(std::string id) : id_(std::move(id)) {}
    RecordingClaim(RecordingClaim&& other) noexcept : id_(std::move(other.id_)), held_(other.held_) {
        other.held_ = false;
    }
    RecordingClaim& operator=(RecordingClaim&& other) noexcept;
    RecordingClaim(const RecordingClaim&) = delete;
    RecordingClaim& operator=(const RecordingClaim&) = delete;
    ~RecordingClaim();

    const std::string& id() const { return id_; }

private:
    std::string id_;
    bool held_ = true;
};

// A claim on the id, or none when another task holds it (ids compared byte for byte).
std::optional<RecordingClaim> claim_recording(std::string_view id);
// The same, waiting up to `wait` for a task that holds the id to let it go (a person's Try again
// right after a finish failed: the failed finish is still writing what it left).
std::optional<RecordingClaim> claim_recording_within(std::string_view id, std::chrono::milliseconds wait);
// Removes every entry of the id; an id that is not claimed changes nothing.
void release_recording(std::string_view id);
// A copy of the claimed ids, in the order they were claimed.
std::vector<std::string> claimed_recordings();

}  // namespace velto::core::meeting
