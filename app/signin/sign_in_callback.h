#pragma once
// The browser's way back into the application: a callback link of the application's scheme becomes
// a stored session. Each distinct link is handled once (the 8 most recent links are remembered for
// the life of the process); its task matches the link to a waiting sign-in attempt, waits out a
// running sign-out, exchanges the link for a session token, has the person named, and then tells
// the application and the interface how it ended.
//
// Locks: the recent-link list's lock only for the look-up and the append; inside the task the
// attempt slots (while matching), the sign-out lock (only to read the hold generation), then the
// session's own locks, each alone. No lock is held across a request. The task blocks (requests of
// 30 s at most, the naming's waits): it runs on the run time's blocking pool.
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "app/signin/session_change.h"
#include "app/state/app_state.h"
#include "core/base/runtime.h"

namespace velto::app::signin {

// Whether the link came with the start arguments of this process.
enum class AtStart : bool { No, Yes };

// The most recent callback addresses, compared byte for byte.
class RecentCallbacks {
public:
    static constexpr std::size_t kLimit = 8;
    // True (and remembered) for an address not among the recent ones; false for a repeat.
    bool accept(std::string_view address);

private:
    std::mutex mu_;
    std::deque<std::string> recent_;
};

// The process-wide list of recent callback addresses.
RecentCallbacks& recent_callbacks();

// How a finished sign-in task is reported.
enum class CallbackHandling : std::uint8_t { Success, Ignored, IgnoredSignedIn, Failure, Held };

// Whether a sign-in is held (waiting for the person).
enum class HeldSignIn : bool { No, Yes };

CallbackHandling classify(const std::expected<void, session::SignInError>& result, state::SignedIn signed_in,
                          AtStart at_start, HeldSignIn held);

// Drops a repeated address silently; otherwise starts the sign-in task on the run time.
void on_sign_in_callback(std::shared_ptr<state::AppState> state, std::string address, AtStart at_start,
                         core::base::Runtime& runtime, std::shared_ptr<SignInUi> ui);

// The sign-in task of one callback address; gives how it was reported.
CallbackHandling finish_sign_in(state::AppState& state, std::string_view address, AtStart at_start, SignInUi& ui);

}  // namespace velto::app::signin
