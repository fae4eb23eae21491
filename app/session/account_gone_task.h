#pragma once
// The one long-running task that removes the local data of gone accounts. Each cycle takes the
// accounts handed over through the removal queue, runs one removal pass on the blocking pool (a
// clean-up for every account whose mark is in force), tells the home window and the tray when
// recordings or marks changed, clears the web profile when a clean-up asked for it, and then sleeps
// until woken, or retries after a back-off while something is left.
//
// The task writes no log line of its own; the operations it calls log their failures.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/session/account_removal.h"

namespace velto::app::session {

struct PassOutcome {
    bool meetings_changed = false;
    bool mark_finished = false;
    bool web_clear_pending = false;
};

// One pass over the accounts whose mark is in force; `cleared_from_queue` runs for each account the
// pass cleaned that came from the taken list. Blocking.
PassOutcome removal_pass(RemovalState& removal, const CleanContext& ctx, GoneAccounts& gone,
                         const std::vector<std::string>& taken, core::base::Clock& clock,
                         const std::function<void(const std::string&)>& cleared_from_queue);

// The wait after a cycle that left something: 15, 30, 60, 300, then 600 s by attempt.
std::chrono::seconds backoff_delay(std::uint32_t attempt);
inline constexpr std::chrono::seconds kAfterHandOver{5};

// What one cycle calls; the running program's form reaches the application's parts.
struct RemovalCycleParts {
    std::function<std::vector<std::string>()> take_waiting;
    std::function<bool()> signed_in;
    // Nobody signed in and accounts handed over: the bridge pipes close, dictated text leaves the
    // clipboard.
    std::function<void()> close_pipes_and_clipboard;
    // The pass on the blocking pool; an abnormal end gives no flags.
    std::function<PassOutcome(const std::vector<std::string>&)> pass;
    // "pending-changed" to the home window, then the tray.
    std::function<void()> tell_changed;
    // The web profile gate's marker exists as a file.
    std::function<bool()> web_clear_marker;
    // The web windows close and the web profile is cleared; waited for.
    std::function<void()> close_windows_at_sign_out;
    // Marks to remove, writes or cancels to retry, a cancel file beside a mark.
    std::function<bool()> marks_left;
    // Waits for the wake-up, at most the limit (none: without limit).
    std::function<void(std::optional<std::chrono::milliseconds>)> wait;
};

// One cycle, with its wait at the end; gives the limit it waited with (none: until woken).
std::optional<std::chrono::milliseconds> removal_cycle(RemovalCycleParts& parts, std::uint32_t& attempts);

}  // namespace velto::app::session
