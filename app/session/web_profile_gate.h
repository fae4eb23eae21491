#pragma once
// The gate of the web windows while the shared web profile (cookies and site storage that hold the
// web application's own sign-in) is cleared after a sign-out or a change of owner: closed while a
// clear is under way, open otherwise. An empty marker file, web-profile-clear.pending in the data
// folder, outlives a run cut off in the middle of a clear, so the next start deletes the profile
// folder before any web window exists.
//
// One lock guards the generation, the marker and the open value, so the three always change
// together; it is held for one small file write at most.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "core/base/runtime.h"
#include "core/base/stop.h"

namespace velto::app::session {

inline constexpr std::string_view kWebProfileMarker = "web-profile-clear.pending";

class WebProfileGate {
public:
    // Open, generation 0; touches no file.
    explicit WebProfileGate(const std::filesystem::path& data_folder);

    // Starts a clear: the next generation, the gate closed, the empty marker written (a failure is
    // logged). Gives the new generation.
    std::uint64_t mark_clearing();
    // The clear of that generation finished: for the latest one the marker goes and the gate opens;
    // an earlier one changes nothing.
    void clear_finished(std::uint64_t generation);
    // Keeps the gate closed for the rest of the run; marker and generation stay.
    void hold_closed();
    // Opens the gate without touching the marker or the generation: a clear at start that failed
    // leaves the marker, so the next start tries again, while this run's windows may still open.
    void open();
    bool is_open() const;
    // Waits until the gate is open, at most `limit` on the clock; true when it opened. Sleeps between
    // changes: every change of the open value wakes the waiters.
    bool wait_open(core::base::Clock& clock, std::chrono::milliseconds limit);
    const std::filesystem::path& marker() const { return marker_; }

private:
    std::filesystem::path marker_;
    mutable std::mutex mu_;
    std::uint64_t generation_ = 0;
    bool open_ = true;
    // The waiters of wait_open, each woken once by the next change.
    std::vector<std::shared_ptr<core::base::StopSource>> waiters_;
    void wake_locked();
};

}  // namespace velto::app::session
