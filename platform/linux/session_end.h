#pragma once
// On Linux the end of a desktop session reaches a program as SIGTERM, and a person at its terminal
// ends it with Ctrl+C (SIGINT). The shell that hears such a signal notes it here, so the quit that
// follows goes as it does while Windows ends the session: `session_ending()` (process_control.h)
// answers yes from then on. One atomic flag; no lock, no wait.
namespace velto::platform {

void note_session_ending();

namespace detail {
// Tests that raised a stop signal take the mark back.
void reset_session_ending();
}  // namespace detail

}  // namespace velto::platform
