#pragma once
// One request of the notes sync: a pause first (so a pass sends at most two requests a second),
// then the checks that the pass may still run for the same person on a connection that is not
// metered, then the bridge's copy fetch, its answer sorted into what the pass does next.
//
// Blocking: run it from the sync task; waits go through the run time's clock. The may-continue
// check keeps its metered reading under its own lock, held only to read or renew the cache.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/runtime.h"
#include "core/bridge/bridge.h"
#include "core/sync/plan.h"

namespace velto::core::sync {

// How a pass ended.
struct SyncOutcome {
    enum class Kind { Done, Offline, RateLimited, SessionOver, Stopped };
    Kind kind = Kind::Stopped;
    // Done: the notes in the walk when the reading began, and the notes read.
    std::size_t notes = 0;
    std::size_t read = 0;
    bool operator==(const SyncOutcome&) const = default;

    static SyncOutcome done(std::size_t notes, std::size_t read) { return {Kind::Done, notes, read}; }
    static SyncOutcome of(Kind kind) { return {kind, 0, 0}; }
    // "Done { notes: 3, read: 12 }", "Offline", "RateLimited", "SessionOver", "Stopped".
    std::string debug_text() const;
};

// What one request came to.
struct FetchOutcome {
    enum class Kind { Fetched, Gone, Failed, Locked, Unreadable, Stop };
    Kind kind = Kind::Failed;
    // Fetched and Locked: the answer's body.
    std::string body;
    // Stop: how the pass ends.
    SyncOutcome stop;
};

// Whether the pass may send its next request.
using MayContinue = std::function<bool()>;

// The check for one pass: no while nobody or another person is signed in; otherwise yes exactly
// when the connection is not metered. The metered answer is read again only once 30 s have passed
// since the last reading; the check starts holding "not metered", read at its making.
MayContinue may_continue(std::string owner, std::function<std::optional<std::string>()> signed_in,
                         std::function<bool()> metered, base::Clock& clock);

// Pauses, checks and sends GET `path` for the owner's copy.
FetchOutcome fetch_path(bridge::Bridge& bridge, base::Runtime& runtime, std::string_view owner, std::string_view token,
                        std::string_view path, const SyncConfig& config, const MayContinue& may_go_on);

}  // namespace velto::core::sync
