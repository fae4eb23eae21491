#pragma once
// What happens after the screens window's pages asked for their sign-in page (the navigation rule
// never shows it), and the session re-check after the service refused the session.
//
// The pages go to their sign-in page when the person pressed Sign out in them or when they think
// nobody is signed in. The follow-up tells these apart: a page sign-out a moment before (the
// marker the bridge command stores) asks the app's own sign-out question on the home; a session
// the service ended, or none at all, shows the home; otherwise the pages were wrong and the window
// goes back to its start page (after a 10 s pause when they asked twice within 10 s).
//
// Both tasks run on the blocking pool (a session check waits up to 30 s on the service). The two
// process-wide times are atomics, taken and replaced by exchange only.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

#include "platform/app_shell.h"

namespace velto::core::base {
class Clock;
}

namespace velto::app::local_web {

inline constexpr std::uint64_t kSignOutMarkerLifeMs = 30'000;
inline constexpr std::uint64_t kSignInPageGapMs = 10'000;
inline constexpr std::chrono::milliseconds kFollowUpDelay{300};
inline constexpr std::chrono::milliseconds kSignInPageWait{10'000};

// The page sign-out marker: uptime milliseconds of the last page sign-out, 0 for none.
std::atomic<std::uint64_t>& sign_out_marker_ms();
// When the follow-up last sent the screens window back to its start page, 0 for never.
std::atomic<std::uint64_t>& sign_in_page_at_ms();
// A page posted its sign-out: the marker becomes `now_ms` (1 when that is 0).
void note_page_sign_out(std::uint64_t now_ms);

// What a check of the current session found.
enum class SessionCheck : std::uint8_t { Ended, Valid, Unknown };

// What the follow-up and the re-check do in the program.
class FollowUpSides {
public:
    virtual ~FollowUpSides() = default;
    // Uptime in milliseconds.
    virtual std::uint64_t now_ms() = 0;
    virtual core::base::Clock& clock() = 0;
    // Checks the current session with the service (blocking) and follows its outcome.
    virtual SessionCheck check_session() = 0;
    // Whether a session is in place now.
    virtual bool session_in_place() = 0;
    // Nobody is signed in: the per-person parts follow, the account the service reported gone is
    // queued for removal.
    virtual void settle_no_session() = 0;
    virtual void show_home() = 0;
    // The sign-out question on the home: flag raised, home shown, "sign-out-question" told.
    virtual void ask_sign_out_question() = 0;
    // The screens window (when it is still there) goes to the local origin's start page.
    virtual void back_to_start_page() = 0;
};

// The follow-up of one sign-in page request; `has_reason` when its address had the query key "reason".
void after_sign_in_page(FollowUpSides& sides, bool has_reason);
// The re-check: the home shows when the service ended the session.
void check_session_task(FollowUpSides& sides);

// The program's sides over the shell (kept alive only while the shell lives).
std::shared_ptr<FollowUpSides> app_follow_up_sides(platform::App& app);

// Start the two tasks on the command run time and return at once.
void spawn_after_sign_in_page(platform::App& app, bool has_reason);
void spawn_sign_out_check(platform::App& app);

}  // namespace velto::app::local_web
